/*
 * Tests what the connection does once a touch mode write has been proven. It covers how identities
 * shared by several controllers are marked ambiguous and carried to later launches through a
 * shared store. It covers when noteVerifiedMode saves a mode preference rather than only marking
 * the session verified, and how the running mode sequence records the trial's input. It also
 * covers when a controller replugged on another USB device upgrades its evidence to a proof across
 * the reconnect. ProvenWrite builds a proven write through the harness in a fixed order: plug,
 * plan, connect, claim, submit, mark contacts verified, set the read-back report. Each case then
 * breaks one fact before calling note().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "connection/ModeHistoryHarness.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using testsupport::ModeHistoryHarness;
using Access = DeviceConnectionTestAccess;
using Status = ModePreferenceEvidence::Status;
using Phase = ModeCandidateSequence::Phase;

// The activation log lines are counted, because a save or a failed save must each add its line
// exactly once.
constexpr const char* kSavedLine = "Successful mode remembered for this scope; fresh touch verification remains required";
constexpr const char* kSaveFailedLine = "Successful mode could not be remembered; current verified touch remains available";

TEST(ModeNotes, SharedIdentitiesStayAmbiguousInLaterLaunchesOnTheSameDefaults) {
  // Every harness below that is given this store shares it, so a later harness sees the collisions
  // an earlier one recorded.
  auto defaults = KeyValueStore::inMemory();
  std::optional<InstanceKey> shared;
  {
    // This harness is destroyed at the end of the block, before `later` is built.
    ModeHistoryHarness h;
    h.collisionSettings = std::make_shared<TouchSettings>(defaults);
    const auto first = h.plug();
    shared = h.record(first)->modeUnitKey;
    ASSERT_TRUE(shared.has_value());
    EXPECT_FALSE(Access::ambiguousModeUnits(h.layer()).contains(*shared));
    // The default unit again reports serial "TS-1", so both records share one unit key, which
    // becomes ambiguous.
    h.plug();  // a second controller with the same serial number
    EXPECT_TRUE(Access::ambiguousModeUnits(h.layer()).contains(*shared));

    // Identities that name a whole model can never tell two controllers apart anyway.
    const ModeHistoryHarness::Unit anonymous{.serial = std::nullopt};
    // With no serial number the identity covers the whole model. observeModeIdentity refuses it,
    // and it is neither marked ambiguous nor stored.
    const auto modelOnly = h.record(h.plug(anonymous))->modePreferenceIdentity;
    ASSERT_TRUE(modelOnly && modelOnly->isModelOnly());
    EXPECT_FALSE(Access::observeModeIdentity(h.layer(), modelOnly, true));
    EXPECT_FALSE(Access::ambiguousModeUnits(h.layer()).contains(*modelOnly));
    EXPECT_FALSE(h.collisionSettings->hasKnownControllerCollision(*modelOnly));
  }
  ModeHistoryHarness later;
  later.collisionSettings = std::make_shared<TouchSettings>(defaults);
  const auto alone = later.plug();
  // `later` plugs a single controller, yet the key is ambiguous from the start because the shared
  // store remembers the collision.
  EXPECT_TRUE(Access::ambiguousModeUnits(later.layer()).contains(*shared)) << "ambiguous at its first sight";
  EXPECT_FALSE(Access::observeModeIdentity(later.layer(), std::nullopt, true));

  // Without settings the collision is remembered for this launch only.
  ModeHistoryHarness unsaved;
  unsaved.plug();
  unsaved.plug();
  EXPECT_TRUE(Access::ambiguousModeUnits(unsaved.layer()).contains(*shared));
  ModeHistoryHarness fresh;
  fresh.plug();
  EXPECT_FALSE(Access::ambiguousModeUnits(fresh.layer()).contains(*shared));
}

// A controller whose written plan was just proven: its trial observes the write's epoch, the
// connection saw independent contacts and the controller reads back the written report.
struct ProvenWrite {
  ModeHistoryHarness h;
  std::shared_ptr<SimHidDevice> device;
  std::shared_ptr<InputStreamObservation> observation;
  ModeCandidateSequence::Attempt attempt;

  explicit ProvenWrite(const ModeHistoryHarness::Unit& unit = {}, std::optional<ModeHistoryHarness::Port> port = {}) {
    device = h.plug(unit, port);
    prove();
  }
  // The steps run in order because each uses the last one's result: the plan, the connection's
  // epoch, the claimed attempt, and the submission in a new epoch.
  void prove() {
    h.plan(device);
    observation = h.connect(device);
    attempt = h.claimAndApply(device, observation);
    h.submit(device, observation, attempt);
    // Marks the connection as having seen independent contacts, which is one of the facts a save
    // needs.
    observation->setModeTrialVerified(true);
    // The controller now reads back the written report, which the readback check compares against.
    device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = ModeHistoryHarness::kUpdated});
  }
  DiscoveredTouchscreen& record() { return *h.record(device); }
  void note() { Access::noteVerifiedMode(h.layer(), record(), device->key()); }
  std::optional<ModeVerification> evidence() { return h.diagnostic(device).modeVerification; }
  // A preference counts as stored only if the file's preferred list exists and is not empty.
  bool preferred() {
    const auto& stored = h.layer().modeVerification().file().preferred;
    return stored && !stored->empty();
  }
};

TEST(ModeNotes, AVerifiedWriteIsRememberedOnlyWhenEveryFactHolds) {
  struct Case {
    std::string name;
    ModeHistoryHarness::Unit unit;
    std::function<void(ProvenWrite&)> change;
    std::optional<Status> preference;  // what the runtime was told; none: nothing remembered
  };
  const ModeHistoryHarness::Unit portOnly{.serial = std::nullopt, .location = 0x14100000};
  // Each case breaks one fact after the write is proven. Only "every fact holds" and the
  // port-identity case save. Creating a directory at the store's URL makes the write fail, which
  // gives saveFailed.
  const std::vector<Case> cases{
      {"every fact holds", {}, [](ProvenWrite&) {}, Status::savedForScope},
      {"another plan applied than the one tried", {},
       [](ProvenWrite& w) { w.record().appliedModePlan->updatedWireReport = {0x03, 0x03, 0x00}; }, std::nullopt},
      {"read back one byte off", {},
       [](ProvenWrite& w) {
         // Only the last byte differs from the updated report, yet the readback no longer matches.
         w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = {0x03, 0x02, 0x01}});
       },
       std::nullopt},
      {"no independent contacts", {}, [](ProvenWrite& w) { w.observation->setModeTrialVerified(false); }, std::nullopt},
      {"an identity another controller shares", {}, [](ProvenWrite& w) { w.h.plug(); }, std::nullopt},
      {"a port identity: saved, no reconnect proof", portOnly,
       [](ProvenWrite& w) { w.record().baselineModeEvidence = true; }, Status::savedForScope},
      {"the store cannot be written", {},
       [](ProvenWrite& w) { std::filesystem::create_directory(w.h.layer().modeVerification().url()); },
       Status::saveFailed},
  };
  for (const auto& c : cases) {
    CaptureLogSink log;
    ProvenWrite w(c.unit);
    ASSERT_FALSE(w.record().modeCandidateKeys.empty()) << c.name;
    // The retry block is set first so the test can see a successful save lift it.
    w.record().modeAutomaticRetryBlocked = true;
    c.change(w);
    w.note();

    // Every case still marks the session verified; only the saved preference depends on the case.
    EXPECT_EQ(w.evidence(), ModeVerification::verifiedForSession) << c.name;
    const auto noted = w.h.diagnostic(w.device).modePreference;
    EXPECT_EQ(noted ? std::optional(noted->status) : std::nullopt, c.preference) << c.name;
    const bool saved = c.preference == Status::savedForScope;
    EXPECT_EQ(w.preferred(), saved) << c.name;
    EXPECT_EQ(w.record().modeAutomaticRetryBlocked, !saved) << c.name << ": a save lifts the retry block";
    const auto& activation = w.h.activationLog(w.device);
    EXPECT_EQ(std::count(activation.begin(), activation.end(), kSavedLine), saved ? 1 : 0) << c.name;
    EXPECT_EQ(std::count(activation.begin(), activation.end(), kSaveFailedLine),
              c.preference == Status::saveFailed ? 1 : 0)
        << c.name;
    // The hint line is logged whenever a status was noted, whether the save worked or failed.
    EXPECT_EQ(log.contains("Verified touch mode ordering hint saved"), c.preference.has_value()) << c.name;
  }
}

TEST(ModeNotes, ProofForTheRunningTrialNeedsItsScopeAndReadback) {
  // With `matching` false the controller reads back its original report, so the readback no longer
  // proves the write.
  for (const bool matching : {true, false}) {
    ProvenWrite w;
    if (!matching) w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = ModeHistoryHarness::kOriginal});
    // Two contacts are seen in the trial's epoch, which the sequence must record as its input.
    w.observation->observeFrame(2, std::nullopt);
    w.note();
    const auto& sequence = *w.record().modeSequence;
    // Only a matching readback moves the sequence to observed. Without one it stays observing, but
    // it still records the contacts.
    EXPECT_EQ(sequence.phase(), matching ? Phase::observed : Phase::observing) << matching;
    ASSERT_TRUE(sequence.records().back().input.has_value()) << matching;
    EXPECT_EQ(sequence.records().back().input->maximumContacts, 2) << matching;
  }
}

TEST(ModeNotes, AReplugOnAnotherUSBDeviceProvesTheModeAcrossTheReconnect) {
  struct Case {
    std::string name;
    double replugAfter;       // seconds after the removal
    double verifyAfter;       // seconds after the replug
    bool parentGone = true;   // the first USB device left the tree
    bool lookupFails = false;
    bool singleContactBaseline = true;
    ModeVerification expected;
  };
  // Only the first case, replugged 3 s after removal and verified 5 s later with the old parent
  // gone, a readable registry and a single-contact baseline, proves the mode across the reconnect.
  // Each other case changes one of these and stays session-only.
  const std::vector<Case> cases{
      {"replugged 3 s later", 3, 5, true, false, true, ModeVerification::verifiedAfterUSBReconnect},
      {"replugged 1 s later", 1, 5, true, false, true, ModeVerification::verifiedForSession},
      {"verified 30 min after the first proof", 3, 1800, true, false, true, ModeVerification::verifiedForSession},
      {"the first USB device is still there", 3, 5, false, false, true, ModeVerification::verifiedForSession},
      {"the registry lookup fails", 3, 5, true, true, true, ModeVerification::verifiedForSession},
      {"two contacts before the write", 3, 5, true, false, false, ModeVerification::verifiedForSession},
  };
  for (const auto& c : cases) {
    ProvenWrite w;
    // The first USB parent ID is read before the unplug so the case can remove that device from
    // the registry.
    const auto firstParent = w.record().modeAttachment.value().usbParentID;
    w.record().baselineModeEvidence = c.singleContactBaseline;
    w.note();
    EXPECT_EQ(w.evidence(), ModeVerification::verifiedForSession) << c.name << ": the first proof";

    w.h.clock->advance(10);
    w.h.unplug(w.device);
    // Removing the first USB device from the tree shows the replug came in on another device.
    if (c.parentGone) w.h.registry->remove(firstParent);
    w.h.clock->advance(c.replugAfter);
    w.device = w.h.plug();
    w.h.clock->advance(c.verifyAfter);
    w.prove();
    w.record().baselineModeEvidence = c.singleContactBaseline;
    // When the lookup is made to fail, the reconnect cannot be confirmed, so the evidence stays
    // session-only.
    w.h.registry->setUnreadable(c.lookupFails);
    w.note();
    EXPECT_EQ(w.evidence(), c.expected) << c.name;
    if (c.expected != ModeVerification::verifiedAfterUSBReconnect) continue;

    // Noting again after the reconnect proof keeps the fact as a prior reconnect, within a
    // session-verified state.
    w.note();
    EXPECT_EQ(w.evidence(), ModeVerification::verifiedForSessionWithPriorUSBReconnect) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
