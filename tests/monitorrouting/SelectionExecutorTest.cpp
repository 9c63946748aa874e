/*
 * Table-driven tests of the selection executor, one per operation: each row builds a fresh World,
 * arranges a race or a fault, calls the operation and compares the returned outcome. Rows that
 * name a check then inspect what the store and the target hold; rows without one assert that
 * nothing was written or committed. World::decide snapshots the reading a decision is based on, so
 * changes made after it play the part of events between decision and commit, and store hooks
 * inject events in the middle of an operation. The session-only and exhaustion tests also inspect
 * the session override.
 */
#include "monitorrouting/SelectionExecutor.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <unordered_map>

#include "monitorrouting/MonitorTestSupport.h"
#include "monitorrouting/RoutingTestDoubles.h"

namespace orvelo {

// gtest finds this through argument-dependent lookup in the outcome's namespace and uses it to
// print outcomes in failure messages.
static void PrintTo(const SelectionOutcome& outcome, std::ostream* out) { *out << outcome.description(); }

namespace {

using namespace orvelo::testing;
using K = SelectionOutcome::Kind;
using RR = RejectionReason;
using P = SelectionProvenance;
using Reason = SessionRoutingOverride::Reason;

// Used to start the session-id counter and the authority generation at their limits.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// A whole-second instant; the executor's clock adds 700 ms, so a stored stamp equal to kNow shows
// the fraction was dropped.
const auto kNow = std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};

SelectionOutcome plain(K kind) { return SelectionOutcome::plain(kind); }
SelectionOutcome rejected(RR reason) { return SelectionOutcome::rejectedInvalid(reason); }
StoreError storeError(StoreError::Kind kind) { return StoreError::of(kind); }

// A second controller key distinct from World's, used for mismatching fingerprints, mappings and
// competing connections.
const InstanceKey kOther{InstanceKeyTier::serialNumber, 0x1234, 0x5678, "SN-2"};

// A fixed calibration that stored() attaches whenever it writes a rotation, so rotation and
// calibration are kept or dropped together.
DeviceTouchCalibration calibration() {
  DeviceTouchCalibration value;
  value.displaySize = {1920, 1080};
  value.rawCorners = {{0, 0}, {32767, 0}, {0, 32767}, {32767, 32767}};
  return value;
}

// The executor over a fake store, a recording target and a real authority coordinator, with the
// reading a decision was computed from. One controller (serial "SN-1") is connected; the
// committed choice is display 1, unowned.
struct World {
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
  std::shared_ptr<SessionRoutingCoordinator> session = std::make_shared<SessionRoutingCoordinator>();
  ActiveAuthorityCoordinator authorities;
  DisplayModelCatalog catalog = displayModelFixture();
  // Sub-second on purpose: stored stamps have whole seconds.
  SelectionExecutor executor{store, target, session, [this] { return authorities.routingContext(); },
                             [] { return kNow + std::chrono::milliseconds(700); }, &catalog};

  TouchscreenFingerprint fingerprint = controller();
  ActiveAuthority authority;
  std::uint64_t topologyGeneration = 0;
  TargetState expectedTarget;
  StoredRecord captured;
  // Display 2 at index 1, matching selection, so the default candidate and selection name the same
  // display.
  MonitorCandidate candidate = testing::candidate(2, 1, 100, {});
  DisplayTargetSelection selection{displayIdentity(2), 1};
  std::optional<IdentifySession> identify;

  // The constructor connects the only controller and snapshots at once, so every row starts from a
  // current, consistent reading.
  explicit World(std::uint64_t initialGeneration = 0, bool modelOnly = false) : authorities(initialGeneration, 5) {
    fingerprint = controller(modelOnly);
    authorities.connect({DeviceKey{1}, fingerprint.instanceKey, 1});
    decide();
  }
  const InstanceKey& key() const { return fingerprint.instanceKey; }
  // Takes the reading a decision is computed from.
  void decide() {
    // With no active authority the previous value is kept, so a stale authority stays in the
    // reading.
    if (auto active = authorities.authority()) authority = *active;
    topologyGeneration = authorities.topologyGeneration();
    expectedTarget = target->state;
    // A key never written reads as a default record, which is what "no mapping captured" relies
    // on.
    captured = store->peek(key());
  }
  void grant(IdentifyPurposeRequest purpose) {
    // Grants for the current snapshot; callers use it only where the grant is expected to succeed.
    identify = *executor.requestIdentifySession(purpose, authority, topologyGeneration, {});
  }
  StoredMonitorMapping stored(unsigned display, std::optional<std::int64_t> rotation = std::nullopt) const {
    // Provenance autoConfirmed and a stamp a day old, so a fresh confirmation can be told apart by
    // its stamp of kNow.
    StoredMonitorMapping mapping{key(), fingerprint.model, displayIdentity(display), P::autoConfirmed,
                                 kNow - std::chrono::hours(24), rotation, std::nullopt};
    if (rotation) mapping.touchCalibration = calibration();
    return mapping;
  }
  // The committed state expected once the executor takes selection for this controller with the
  // given provenance.
  TargetState chosen(P provenance) const { return TargetState{selection, provenance, key()}; }
  // Exhausts the authority coordinator (built with the generation at the maximum).
  void exhaust() { authorities.advanceGeneration(); }
};

struct Row {
  Row(const char* name, std::function<void(World&)> arrange, SelectionOutcome expected,
      std::function<void(const World&)> check = nullptr)
      : name(name), arrange(std::move(arrange)), expected(std::move(expected)), check(std::move(check)) {}
  const char* name;
  std::function<void(World&)> arrange;
  SelectionOutcome expected;
  // Checks the state left behind; none: nothing was written or committed.
  std::function<void(const World&)> check;
};

void expectUntouched(const World& w, const char* name) {
  EXPECT_EQ(w.store->writes, 0) << name;
  EXPECT_EQ(w.target->commits, 0) << name;
}

template <class Call>
void runTable(const std::vector<Row>& rows, Call call, bool modelOnly = false) {
  for (const auto& row : rows) {
    World w(0, modelOnly);
    if (row.arrange) row.arrange(w);
    EXPECT_EQ(call(w), row.expected) << row.name;
    if (row.check) {
      row.check(w);
    } else {
      expectUntouched(w, row.name);
    }
  }
}

TEST(SelectionExecutorTest, StoredPairingCommitsOnlyTheDisplayChoice) {
  // Plants a mapping to display 2 at revision 3 and re-snapshots, so the captured record and the
  // store agree.
  const auto withPairing = [](World& w) {
    w.store->records[w.key()] = StoredRecord{w.stored(2), 3};
    w.decide();
  };
  // Wraps a row's extra arrangement so it runs after the pairing is planted and the snapshot is
  // taken.
  const auto then = [&](std::function<void(World&)> more) {
    return [=](World& w) {
      withPairing(w);
      more(w);
    };
  };
  runTable(
      {
          {"committed", withPairing, plain(K::committedTargetOnly),
           [](const World& w) {
             EXPECT_EQ(w.target->state, w.chosen(P::autoConfirmed));
             // A stored pairing only commits the display choice and never rewrites the store.
             EXPECT_EQ(w.store->writes, 0);
           }},
          {"the choice already is this one", then([](World& w) { w.target->state = w.expectedTarget = w.chosen(P::autoConfirmed); }),
           plain(K::targetCASLost)},
          {"the user chose another display meanwhile", then([](World& w) { w.target->state.provenance = P::manual; }),
           plain(K::targetCASLost)},
          {"no mapping captured", nullptr, plain(K::rejectedInstanceMismatch)},
          {"mapping of another controller", then([](World& w) { w.captured.mapping->instanceKey = kOther; }),
           plain(K::rejectedInstanceMismatch)},
          {"unsupported stored choice", then([](World& w) { w.target->mode = TargetStateLoadMode::unsupportedVersion; }),
           rejected(RR::unsupportedLoadMode)},
          {"candidate is another display", then([](World& w) { w.candidate = candidate(3, 1, 100, {}); }),
           rejected(RR::matchedDisplayMismatch)},
          {"candidate has no identity", then([](World& w) { w.candidate = candidate(std::nullopt, 1, 100, {}); }),
           rejected(RR::matchedDisplayMismatch)},
          {"negative index", then([](World& w) { w.candidate = candidate(2, -1, 100, {}); }), rejected(RR::negativeIndex)},
          {"store failed closed", then([](World& w) { w.store->readError = storeError(StoreError::Kind::loadCorrupt); }),
           SelectionOutcome::storeFailure(storeError(StoreError::Kind::loadCorrupt))},
          {"key rewritten since the decision", then([](World& w) { w.store->records[w.key()] = {w.stored(3), 4}; }),
           plain(K::staleResolution)},
          {"authority moved while reading the store",
           then([](World& w) { w.store->afterRead = [&w] { w.authorities.advanceGeneration(); }; }),
           plain(K::staleAuthority)},
          {"another controller took authority",
           then([](World& w) { w.authorities.connect({DeviceKey{9}, kOther, 0}); }), plain(K::rejectedInactiveDevice)},
          {"decided under another topology", then([](World& w) { --w.topologyGeneration; }), rejected(RR::staleTopology)},
      },
      [](World& w) {
        // A table of races and refusals; the order of the checks is visible: unsupported load mode
        // and candidate faults are rejected before the store is read, and a store read revision of
        // 4 against a captured 3 yields staleResolution.
        return w.executor.applyStoredPairing(w.candidate, w.captured, w.expectedTarget, w.authority,
                                             w.topologyGeneration);
      });
}

// The fresh path writes the mapping first and then commits the choice; if the commit or the
// authority check fails, it rolls the store back to no mapping.
TEST(SelectionExecutorTest, FreshAutomaticPairingWritesTheStoreFirstAndUndoesItWhenTheDecisionFails) {
  // Checks that the key holds a mapping-less record at the given revision: a write at 1 followed
  // by a rollback gives 2.
  const auto tombstone = [](std::uint64_t revision) {
    return [revision](const World& w) {
      EXPECT_EQ(w.store->peek(w.key()), (StoredRecord{std::nullopt, revision}));
    };
  };
  const auto userChoosesManually = [](World& w) { w.target->state = TargetState{w.selection, P::manual, std::nullopt}; };
  runTable(
      {
          {"committed", nullptr, SelectionOutcome::committedDurable(1),
           [](const World& w) {
             const auto record = w.store->peek(w.key());
             ASSERT_TRUE(record.mapping);
             EXPECT_EQ(record.mapping->displayIdentity, displayIdentity(2));
             EXPECT_EQ(record.mapping->provenance, P::autoHighConfidence);
             // The clock reads kNow plus 700 ms, yet the stamp equals kNow.
             EXPECT_EQ(record.mapping->lastConfirmed, kNow);
             EXPECT_EQ(w.target->state, w.chosen(P::autoHighConfidence));
           }},
          {"over a tombstone", [](World& w) { w.store->records[w.key()] = {std::nullopt, 4};
             w.decide(); },
           SelectionOutcome::committedDurable(5), [](const World& w) {
             EXPECT_TRUE(w.store->peek(w.key()).mapping);
             EXPECT_EQ(w.target->state, w.chosen(P::autoHighConfidence));
           }},
          {"a stored mapping exists", [&](World& w) { w.store->records[w.key()] = {w.stored(3), 4};
             w.decide(); },
           rejected(RR::mappingNotFresh)},
          {"the choice already is this one",
           [](World& w) { w.target->state = w.chosen(P::autoHighConfidence);
             w.decide();
           },
           SelectionOutcome::committedMappingTargetAlreadyCurrent(1),
           [](const World& w) {
             // The store is still written when the choice is already current; only the commit is
             // skipped, and the outcome carries revision 1.
             EXPECT_EQ(w.store->peek(w.key()).revision, 1u);
             EXPECT_EQ(w.target->commits, 0);
           }},
          {"the choice was already this one, then the user changed it",
           [&](World& w) { w.target->state = w.chosen(P::autoHighConfidence);
             // The snapshot sees the choice already current; the manual change after it makes the
             // target differ from the expected one before anything is written.
             w.decide();
             userChoosesManually(w);
           },
           plain(K::staleResolution)},
          {"the choice already was this one, the user changes it after the write",
           [&](World& w) {
             w.target->state = w.chosen(P::autoHighConfidence);
             w.decide();
             // Here the change lands after the store write at revision 1, so the executor rolls
             // back to a tombstone at 2.
             w.store->afterReplace = [&w, userChoosesManually] { userChoosesManually(w); };
           },
           plain(K::rolledBackAfterCASLost), tombstone(2)},
          {"the user chose a display between decision and commit", userChoosesManually,
           plain(K::rolledBackAfterCASLost), tombstone(2)},
          {"another writer stored the key after the decision",
           [](World& w) { w.store->records[w.key()] = {w.stored(3), 1}; }, plain(K::staleResolution)},
          {"another writer stored the key between re-read and write",
           [](World& w) { w.store->afterRead = [&w] { w.store->records[w.key()] = {w.stored(3), 1}; }; },
           plain(K::staleResolution)},
          {"authority moved after the write",
           [](World& w) { w.store->afterReplace = [&w] { w.authorities.advanceGeneration(); }; },
           plain(K::rolledBackAfterStaleAuthority), tombstone(2)},
          {"the key was rewritten before the undo",
           [&](World& w) {
             userChoosesManually(w);
             // The rollback expects revision 1 but finds 7, so it returns false and the other
             // writer's record survives.
             w.store->afterReplace = [&w] { w.store->records[w.key()] = {w.stored(3), 7}; };
           },
           plain(K::mappingSupersededAfterCASLost),
           [](const World& w) { EXPECT_EQ(w.store->peek(w.key()), (StoredRecord{w.stored(3), 7})); }},
          {"the undo fails",
           [&](World& w) {
             userChoosesManually(w);
             w.store->rollbackError = StoreError::ioFailure("disk full");
           },
           SelectionOutcome::rollbackFailed(StoreError::ioFailure("disk full")),
           [](const World& w) { EXPECT_EQ(w.store->peek(w.key()).revision, 1u); }},
          {"store failed closed", [](World& w) { w.store->readError = storeError(StoreError::Kind::loadCorrupt); },
           SelectionOutcome::storeFailure(storeError(StoreError::Kind::loadCorrupt))},
          {"the write fails", [](World& w) { w.store->replaceError = StoreError::ioFailure("read-only"); },
           SelectionOutcome::storeFailure(StoreError::ioFailure("read-only"))},
          {"fingerprint of another controller", [](World& w) { w.fingerprint.instanceKey = kOther; },
           plain(K::rejectedInstanceMismatch)},
          {"unsupported stored choice", [](World& w) { w.target->mode = TargetStateLoadMode::unsupportedVersion; },
           rejected(RR::unsupportedLoadMode)},
          {"candidate without identity", [](World& w) { w.candidate = candidate(std::nullopt, 1, 100, {}); },
           rejected(RR::identityLessForDurable)},
          {"negative index", [](World& w) { w.candidate = candidate(2, -1, 100, {}); },
           rejected(RR::identityLessForDurable)},
          {"fingerprint model of another product", [](World& w) { w.fingerprint.model.productID = 0x9999; },
           rejected(RR::invalidCandidateOrTarget)},
      },
      [](World& w) {
        return w.executor.applyFreshAutomatic(w.candidate, w.fingerprint, w.captured, w.expectedTarget, w.authority,
                                              w.topologyGeneration);
      });

  // A model-only controller never gets a durable pairing.
  runTable({{"model-only", nullptr, rejected(RR::modelOnlyOwner)}},
           [](World& w) {
             return w.executor.applyFreshAutomatic(w.candidate, w.fingerprint, w.captured, w.expectedTarget,
                                                   w.authority, w.topologyGeneration);
           },
           true);
}

TEST(SelectionExecutorTest, StableConfirmationCommitsTheChoiceFirstAndThePairingAsAnAuxiliary) {
  // Grants a stable-display session for the constructor's snapshot, then applies the row's extra
  // arrangement.
  const auto granted = [](std::function<void(World&)> more = nullptr) {
    return [=](World& w) {
      w.grant(IdentifyPurposeRequest::stableDisplay);
      if (more) more(w);
    };
  };
  // Passing nullopt skips the store check, for rows where the store could not be read.
  const auto choiceCommitted = [](std::optional<StoredRecord> record) {
    return [record](const World& w) {
      EXPECT_EQ(w.target->state, w.chosen(P::autoConfirmed));
      if (record) {
        EXPECT_EQ(w.store->peek(w.key()), *record);
      }
    };
  };
  // The mapping a successful confirmation writes: display 2 stamped kNow at the given revision.
  const auto written = [](const World& w, std::uint64_t revision) {
    auto mapping = w.stored(2);
    mapping.lastConfirmed = kNow;
    return StoredRecord{mapping, revision};
  };
  runTable(
      {
          {"committed", granted(), SelectionOutcome::committedDurable(1),
           [&](const World& w) { choiceCommitted(written(w, 1))(w); }},
          {"the choice already is the confirmed one",
           granted([](World& w) { w.target->state = w.expectedTarget = w.chosen(P::autoConfirmed); }),
           plain(K::targetCASLost)},
          {"unsupported stored choice", granted([](World& w) { w.target->mode = TargetStateLoadMode::unsupportedVersion; }),
           plain(K::targetCASLost)},
          {"another controller connected since the session was granted",
           granted([](World& w) { w.authorities.connect({DeviceKey{2}, kOther, 2});
             w.decide();
           }),
           rejected(RR::staleIdentifySession)},
          {"a session for another purpose",
           [](World& w) { w.grant(IdentifyPurposeRequest::identityLess); }, rejected(RR::purposeMismatch)},
          {"fingerprint of another controller", granted([](World& w) { w.fingerprint.instanceKey = kOther; }),
           plain(K::rejectedInstanceMismatch)},
          {"display without identity", granted([](World& w) { w.selection.identity.reset(); }),
           rejected(RR::identityLessForDurable)},
          {"negative index", granted([](World& w) { w.selection.compatibilityIndex = -1; }), rejected(RR::negativeIndex)},
          {"store failed closed",
           granted([](World& w) { w.store->readError = storeError(StoreError::Kind::loadCorrupt); }),
           plain(K::committedTargetMappingDeferred), choiceCommitted(std::nullopt)},
          {"authority moved while reading the store",
           granted([](World& w) { w.store->afterRead = [&w] { w.authorities.advanceGeneration(); }; }),
           plain(K::committedTargetMappingDeferred), choiceCommitted(StoredRecord{})},
          {"another writer won the key",
           granted([](World& w) { w.store->afterRead = [&w] { w.store->records[w.key()] = {w.stored(3), 1}; }; }),
           plain(K::committedTargetMappingDeferred), [&](const World& w) { choiceCommitted(StoredRecord{w.stored(3), 1})(w); }},
          {"session turned stale after the write: the previous pairing comes back",
           granted([](World& w) {
             // Previous pairing to display 3 at 4; the write lands at 5, the topology change makes
             // the session stale, and the rollback restores display 3 at 6.
             w.store->records[w.key()] = {w.stored(3), 4};
             w.store->afterReplace = [&w] { w.authorities.topologyChanged(); };
           }),
           plain(K::committedTargetAuxiliaryMappingRolledBack),
           [&](const World& w) { choiceCommitted(StoredRecord{w.stored(3), 6})(w); }},
          {"the key was rewritten before the undo",
           granted([](World& w) {
             w.store->afterReplace = [&w] {
               // The generation moves and the key jumps to 9, so the rollback expecting 1 finds a
               // newer writer and leaves display 4 in place.
               w.authorities.advanceGeneration();
               w.store->records[w.key()] = {w.stored(4), 9};
             };
           }),
           plain(K::committedTargetAuxiliaryMappingSuperseded),
           [&](const World& w) { choiceCommitted(StoredRecord{w.stored(4), 9})(w); }},
          {"the undo fails",
           granted([](World& w) {
             w.store->rollbackError = StoreError::ioFailure("disk full");
             w.store->afterReplace = [&w] { w.authorities.advanceGeneration(); };
           }),
           SelectionOutcome::committedTargetAuxiliaryRollbackFailed(StoreError::ioFailure("disk full")),
           [&](const World& w) { choiceCommitted(written(w, 1))(w); }},
      },
      [](World& w) {
        return w.executor.confirmStableDisplay(w.selection, w.fingerprint, *w.identify, w.expectedTarget, w.authority,
                                               w.topologyGeneration);
      });
}

TEST(SelectionExecutorTest, ConfirmingThePairedDisplayKeepsTheTouchscreensRotationAndCalibration) {
  struct Case {
    const char* name;
    unsigned storedDisplay;
    std::optional<std::string> storedDescriptor;
    bool kept;
  };
  // Rotation and calibration survive only when the stored pairing is for the same display and the
  // same stored model; the descriptor value is the only difference between the first and third
  // cases, and it alone drops them.
  const Case cases[] = {
      {"the paired display", 2, "H1", true},
      {"another display", 3, "H1", false},
      {"the paired display, written for another controller", 2, "OLD", false},
  };
  for (const auto& c : cases) {
    World w;
    auto previous = w.stored(c.storedDisplay, 90);
    previous.model.descriptorHash = c.storedDescriptor;
    // Stored at revision 2, so the confirming write lands at 3 in every case.
    w.store->records[w.key()] = {previous, 2};
    w.decide();
    w.grant(IdentifyPurposeRequest::stableDisplay);
    EXPECT_EQ(w.executor.confirmStableDisplay(w.selection, w.fingerprint, *w.identify, w.expectedTarget, w.authority,
                                              w.topologyGeneration),
              SelectionOutcome::committedDurable(3))
        << c.name;
    const auto mapping = *w.store->peek(w.key()).mapping;
    EXPECT_EQ(mapping.displayIdentity, displayIdentity(2)) << c.name;
    // The new mapping always takes the fingerprint's model, whatever model was stored.
    EXPECT_EQ(mapping.model, w.fingerprint.model) << c.name;
    EXPECT_EQ(mapping.touchRotation, c.kept ? std::optional<std::int64_t>(90) : std::nullopt) << c.name;
    EXPECT_EQ(mapping.touchCalibration, c.kept ? std::optional(calibration()) : std::nullopt) << c.name;
  }
}

TEST(SelectionExecutorTest, IdentifySessionsAreGrantedForTheCurrentAuthorityAndAMatchingPurpose) {
  using Request = IdentifyPurposeRequest;
  struct Case {
    const char* name;
    bool modelOnly;
    Request request;
    std::function<void(World&)> arrange;
    Expected<IdentifyPurpose, CoordinationError> expected;
  };
  // Stable display needs a durable controller and model-only needs a model-only one; identity-less
  // is granted to both. The sharing case expects modelOnly(true) once a second device connects
  // with the same key.
  const std::vector<Case> cases = {
      {"stable display for a durable controller", false, Request::stableDisplay, nullptr, IdentifyPurpose::stableDisplay()},
      {"stable display for a model-only controller", true, Request::stableDisplay, nullptr,
       Unexpected(CoordinationError::purposeMismatch)},
      {"model-only for a durable controller", false, Request::modelOnly, nullptr,
       Unexpected(CoordinationError::purposeMismatch)},
      {"model-only, alone", true, Request::modelOnly, nullptr, IdentifyPurpose::modelOnly(false)},
      {"model-only, sharing the identity", true, Request::modelOnly,
       [](World& w) { w.authorities.connect({DeviceKey{2}, w.key(), 2});
         w.decide();
       },
       IdentifyPurpose::modelOnly(true)},
      {"identity-less for a durable controller", false, Request::identityLess, nullptr, IdentifyPurpose::identityLess()},
      {"identity-less for a model-only controller", true, Request::identityLess, nullptr,
       IdentifyPurpose::identityLess()},
      {"no controller", false, Request::stableDisplay, [](World& w) { w.authorities.disconnect(DeviceKey{1}); },
       Unexpected(CoordinationError::noActiveDevice)},
      {"authority moved", false, Request::stableDisplay, [](World& w) { w.authorities.advanceGeneration(); },
       Unexpected(CoordinationError::noActiveDevice)},
      {"topology generation moved", false, Request::stableDisplay, [](World& w) { ++w.topologyGeneration; },
       Unexpected(CoordinationError::staleTopology)},
      {"session ids used up", false, Request::stableDisplay,
       [](World& w) { *w.session = SessionRoutingCoordinator(kMax); }, Unexpected(CoordinationError::sessionIdExhausted)},
  };
  for (const auto& c : cases) {
    World w(0, c.modelOnly);
    if (c.arrange) c.arrange(w);
    // An arbitrary token; the grant must carry it back unchanged.
    const DisplayTopology::TopologyToken token{{"A"}, 1};
    const auto granted = w.executor.requestIdentifySession(c.request, w.authority, w.topologyGeneration, token);
    if (!c.expected) {
      ASSERT_FALSE(granted) << c.name;
      EXPECT_EQ(granted.error(), c.expected.error()) << c.name;
      continue;
    }
    ASSERT_TRUE(granted) << c.name;
    // The first session id is 0 and the next request for the same reading gets 1.
    EXPECT_EQ(*granted, (IdentifySession{w.authority, w.topologyGeneration, token, *c.expected, 0})) << c.name;
    EXPECT_EQ(w.executor.requestIdentifySession(c.request, w.authority, w.topologyGeneration, token)->id, 1u) << c.name;
  }
}

TEST(SelectionExecutorTest, SessionOnlyChoicesSetTheOverrideForTheProvenAuthority) {
  using Call = std::function<SelectionOutcome(World&)>;
  struct Case {
    const char* name;
    bool modelOnly;
    std::function<void(World&)> arrange;
    Call call;
    SelectionOutcome expected;
    std::optional<Reason> reason;  // of the override set; none: no override
    // Null means the override's target is expected to be w.selection.
    std::optional<DisplayTargetSelection> target = std::nullopt;  // the selection when not w.selection
  };
  const Call storedAbsent = [](World& w) {
    return w.executor.applyStoredIdentityAbsent(w.selection, w.authority, w.topologyGeneration);
  };
  const Call currentAbsent = [](World& w) {
    return w.executor.applyCurrentSelectionAbsent(w.selection, w.authority, w.topologyGeneration);
  };
  // Builds a call that offers the given displays as the whole topology.
  const auto sole = [](std::vector<DisplayInfo> displays) -> Call {
    return [displays](World& w) {
      return w.executor.applyModelOnlySoleDisplay(DisplayTopology(displays), w.topologyGeneration, w.authority);
    };
  };
  const Call confirmModelOnly = [](World& w) {
    return w.executor.confirmModelOnlySession(w.selection, *w.identify, w.authority, w.topologyGeneration);
  };
  const Call confirmIdentityLess = [](World& w) {
    // The identity-less confirmation receives a topology of one display without identity; the
    // override must freeze it.
    return w.executor.confirmIdentityLessSession(w.selection, *w.identify, w.authority, w.topologyGeneration,
                                                 DisplayTopology({monitor(0, std::nullopt)}));
  };
  const auto grant = [](IdentifyPurposeRequest purpose, std::function<void(World&)> more = nullptr) {
    return [=](World& w) {
      w.grant(purpose);
      if (more) more(w);
    };
  };
  const auto noIdentity = [](World& w) { w.selection.identity.reset(); };
  // The target the sole display 1 is expected to become: its identity at index 0.
  const DisplayTargetSelection soleTarget{displayIdentity(1), 0};

  const std::vector<Case> cases = {
      {"stored display absent", false, nullptr, storedAbsent, plain(K::committedSessionOnly), Reason::storedIdentityAbsent},
      {"committed display absent", false, nullptr, currentAbsent, plain(K::committedSessionOnly),
       Reason::currentSelectionAbsent},
      {"fallback with negative index", false, [](World& w) { w.selection.compatibilityIndex = -1; }, currentAbsent,
       rejected(RR::negativeIndex), std::nullopt},
      {"fallback for a stale authority", false, [](World& w) { w.authorities.advanceGeneration(); }, storedAbsent,
       plain(K::staleAuthority), std::nullopt},

      {"sole external display", true, nullptr, sole({monitor(0, 1)}), plain(K::committedSessionOnly),
       Reason::modelOnlySoleDisplay, soleTarget},
      {"sole built-in display", true, nullptr, sole({monitor(0, 1, true)}), rejected(RR::invalidCandidateOrTarget),
       std::nullopt},
      {"sole display documented as non-touch", true, nullptr, sole({monitor(0, 1, false, "ZZZ0019", "Office 27")}),
       rejected(RR::invalidCandidateOrTarget), std::nullopt},
      {"two displays", true, nullptr, sole({monitor(0, 1), monitor(1, 2)}), rejected(RR::notSoleDisplay), std::nullopt},
      {"sole display without identity", true, nullptr, sole({monitor(0, std::nullopt)}),
       rejected(RR::identityLessForSoleDisplay), std::nullopt},
      {"sole display for a durable controller", false, nullptr, sole({monitor(0, 1)}),
       rejected(RR::expectedModelOnlyAuthority), std::nullopt},

      {"model-only confirmed", true, grant(IdentifyPurposeRequest::modelOnly), confirmModelOnly,
       plain(K::committedSessionOnly), Reason::modelOnlyConfirmed},
      {"model-only confirmed while the identity was shared", true,
       [](World& w) {
         w.authorities.connect({DeviceKey{2}, w.key(), 2});
         w.decide();
         w.grant(IdentifyPurposeRequest::modelOnly);
       },
       confirmModelOnly, plain(K::committedSessionOnly), Reason::modelOnlyCollisionConfirmed},
      {"model-only confirmation of a display without identity", true,
       grant(IdentifyPurposeRequest::modelOnly, noIdentity), confirmModelOnly, rejected(RR::identityRequired),
       std::nullopt},
      {"model-only confirmation with an identity-less session", true, grant(IdentifyPurposeRequest::identityLess),
       confirmModelOnly, rejected(RR::purposeMismatch), std::nullopt},
      {"model-only confirmation after the topology changed", true,
       grant(IdentifyPurposeRequest::modelOnly, [](World& w) { w.authorities.topologyChanged(); }), confirmModelOnly,
       rejected(RR::staleIdentifySession), std::nullopt},

      {"identity-less confirmed", false, grant(IdentifyPurposeRequest::identityLess, noIdentity), confirmIdentityLess,
       plain(K::committedSessionOnly), Reason::identityLessConfirmed},
      {"identity-less confirmation of a display with identity and a negative index", false,
       grant(IdentifyPurposeRequest::identityLess, [](World& w) { w.selection.compatibilityIndex = -1; }),
       confirmIdentityLess, rejected(RR::identityMustBeAbsent), std::nullopt},
      {"identity-less confirmation with a negative index", false,
       grant(IdentifyPurposeRequest::identityLess,
             [&](World& w) { noIdentity(w);
               w.selection.compatibilityIndex = -1;
             }),
       confirmIdentityLess, rejected(RR::negativeIndex), std::nullopt},
      {"identity-less confirmation with a stable-display session", false,
       grant(IdentifyPurposeRequest::stableDisplay, noIdentity), confirmIdentityLess, rejected(RR::purposeMismatch),
       std::nullopt},
  };
  for (const auto& c : cases) {
    World w(0, c.modelOnly);
    if (c.arrange) c.arrange(w);
    EXPECT_EQ(c.call(w), c.expected) << c.name;
    // Session-only choices never write the store or commit the shared choice, whether they succeed
    // or fail.
    expectUntouched(w, c.name);
    if (!c.reason) {
      EXPECT_EQ(w.session->override(), std::nullopt) << c.name;
      continue;
    }
    const auto& set = w.session->override();
    ASSERT_TRUE(set) << c.name;
    EXPECT_EQ(set->authority, w.authority) << c.name;
    EXPECT_EQ(set->capturedTopologyGeneration, w.topologyGeneration) << c.name;
    EXPECT_EQ(set->reason, *c.reason) << c.name;
    EXPECT_EQ(set->target, c.target.value_or(w.selection)) << c.name;
    // Only an identity-less confirmation keeps a frozen topology in its override.
    EXPECT_EQ(set->frozenTopology.has_value(), c.reason == Reason::identityLessConfirmed) << c.name;
  }
}

TEST(SelectionExecutorTest, AnExhaustedAuthorityRefusesEveryOperation) {
  // The initial generation plus the connect reaches the maximum; one more advance exhausts the
  // coordinator.
  World w(kMax - 1);  // the connect took the generation to the maximum
  w.grant(IdentifyPurposeRequest::stableDisplay);
  // Sessions for the other purposes are built by hand, because a durable controller is refused a
  // model-only grant and no grant succeeds once exhausted.
  const auto modelOnlySession = IdentifySession{w.authority, w.topologyGeneration, {}, IdentifyPurpose::modelOnly(false), 1};
  const auto identityLessSession = IdentifySession{w.authority, w.topologyGeneration, {}, IdentifyPurpose::identityLess(), 2};
  w.exhaust();
  ASSERT_EQ(w.authorities.authorityStatus(), AuthorityStatus::exhausted());

  const auto exhausted = plain(K::authorityGenerationExhausted);
  const auto& a = w.authority;
  const auto g = w.topologyGeneration;
  const auto& t = w.expectedTarget;
  // Every mutating operation returns the exhausted outcome, whatever its inputs.
  EXPECT_EQ(w.executor.applyStoredPairing(w.candidate, {w.stored(2), 1}, t, a, g), exhausted);
  EXPECT_EQ(w.executor.applyFreshAutomatic(w.candidate, w.fingerprint, {}, t, a, g), exhausted);
  EXPECT_EQ(w.executor.applyStoredIdentityAbsent(w.selection, a, g), exhausted);
  EXPECT_EQ(w.executor.applyCurrentSelectionAbsent(w.selection, a, g), exhausted);
  EXPECT_EQ(w.executor.applyModelOnlySoleDisplay(DisplayTopology({monitor(0, 1)}), g, a), exhausted);
  EXPECT_EQ(w.executor.confirmStableDisplay(w.selection, w.fingerprint, *w.identify, t, a, g), exhausted);
  EXPECT_EQ(w.executor.confirmModelOnlySession(w.selection, modelOnlySession, a, g), exhausted);
  EXPECT_EQ(w.executor.confirmIdentityLessSession(DisplayTargetSelection{std::nullopt, 0}, identityLessSession, a, g,
                                                  std::nullopt),
            exhausted);
  const auto refused = w.executor.requestIdentifySession(IdentifyPurposeRequest::identityLess, a, g, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoordinationError::authorityGenerationExhausted);
  // Preserving the current choice still succeeds, since it changes nothing.
  EXPECT_EQ(w.executor.preserveCurrent(), plain(K::preserved));
  expectUntouched(w, "exhausted");
  // No operation left an override behind, and nothing was written or committed.
  EXPECT_EQ(w.session->override(), std::nullopt);
}

TEST(SelectionExecutorTest, OutcomesAreLoggedByCaseNameWithTheirValue) {
  // A case with a value prints it in parentheses; a store error prints its kind, and a plain case
  // prints only its name.
  EXPECT_EQ(SelectionOutcome::committedDurable(7).description(), "committedDurable(7)");
  EXPECT_EQ(rejected(RR::staleTopology).description(), "rejectedInvalid(staleTopology)");
  EXPECT_EQ(SelectionOutcome::storeFailure(storeError(StoreError::Kind::loadCorrupt)).description(),
            "storeFailure(loadCorrupt)");
  EXPECT_EQ(plain(K::committedTargetAuxiliaryMappingSuperseded).description(),
            "committedTargetAuxiliaryMappingSuperseded");
}

}  // namespace
}  // namespace orvelo
