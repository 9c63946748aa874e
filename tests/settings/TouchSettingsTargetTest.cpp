/*
 * Checks how TouchSettings keeps the display target. The older mirror keys are written before the
 * version 2 envelope, and empty or corrupt data is migrated or rewritten at construction. A newer
 * envelope is left alone until it is explicitly taken over, and target changes commit only by
 * compare-and-set. Collision marks are kept per owner key in the same store, and storedVersion
 * reads back the envelope's schemaVersion.
 */
#include "settings/TouchSettings.h"

#include <gtest/gtest.h>

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

// A manual selection writes this text verbatim into the identity mirror key.
const std::string kUuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The component parameter tells apart two controllers of the same model.
InstanceKey serialKey(std::string component = "SN1") {
  InstanceKey key;
  key.tier = InstanceKeyTier::serialNumber;
  key.vendorID = 0x27C0;
  key.productID = 0x0859;
  key.normalizedComponent = std::move(component);
  return key;
}

// Returns -1 when the envelope is missing, is not JSON or has no schemaVersion, so each of these
// fails a comparison with 2.
std::int64_t storedVersion(const KeyValueStore& store) {
  const auto data = store.dataForKey("targetStateV2");
  if (!data) return -1;
  auto parsed = json::parse(std::span<const std::uint8_t>(*data));
  return parsed ? parsed->value("schemaVersion", std::int64_t{-1}) : -1;
}

// Records the order of writes: a reader of the older keys must never see an envelope ahead of
// the mirrors it supersedes.
class RecordingTargetStore final : public TargetStatePersisting {
 public:
  // An empty raw record has no blob, so construction takes the migration path and writes both
  // parts.
  RawTargetPersistence loadRaw() const override { return {}; }
  // An absent identity is logged as none, so the order and content of writes compare as plain
  // strings.
  void writeMirrors(std::int64_t index, const std::optional<std::string>& identity) override {
    writes.push_back("mirrors " + std::to_string(index) + " " + identity.value_or("none"));
  }
  void writeEnvelope(const std::vector<std::uint8_t>&) override { writes.push_back("envelope"); }

  std::vector<std::string> writes;
};

TEST(TouchSettingsTarget, MirrorsAreWrittenBeforeTheEnvelope) {
  auto recorder = std::make_shared<RecordingTargetStore>();
  TouchSettings settings(KeyValueStore::inMemory(), recorder);
  EXPECT_EQ(recorder->writes, (std::vector<std::string>{"mirrors 0 none", "envelope"}));  // fresh at start
  recorder->writes.clear();
  // Selecting a display writes index 1 and the UUID to the mirrors, and only after that the
  // envelope.
  ASSERT_TRUE(settings.selectDisplay(DisplayIdentity::fromString(kUuid), 1));
  EXPECT_EQ(recorder->writes, (std::vector<std::string>{"mirrors 1 " + kUuid, "envelope"}));
}

// With nothing stored, loading counts as migration. The default state is written as index 0 with
// no identity key, plus a version 2 envelope.
TEST(TouchSettingsTarget, EmptyDefaultsMigrateAndWriteMirrorsAndEnvelope) {
  auto store = KeyValueStore::inMemory();
  TouchSettings settings(store);
  EXPECT_EQ(settings.targetStateLoadMode(), TargetStateLoadMode::migratedFromLegacy);
  EXPECT_EQ(settings.targetState().get(), TargetState{});
  EXPECT_EQ(store.object("targetScreenIndex"), PlistValue(std::int64_t{0}));
  EXPECT_FALSE(store.contains("targetDisplayIdentity"));
  EXPECT_EQ(storedVersion(store), 2);
}

TEST(TouchSettingsTarget, NewerEnvelopeIsKeptUntilTakenOver) {
  auto store = KeyValueStore::inMemory();
  // An envelope version the loader does not support, with the index mirror at 1 as the value the
  // settings fall back to.
  const auto newer = bytes(R"({"schemaVersion":3,"state":"future"})");
  (void)store.set("targetStateV2", PlistValue(newer));
  (void)store.set("targetScreenIndex", PlistValue(std::int64_t{1}));
  TouchSettings settings(store);
  EXPECT_EQ(settings.targetStateLoadMode(), TargetStateLoadMode::unsupportedVersion);
  EXPECT_EQ(settings.targetScreenIndex(), 1);

  const auto current = settings.targetState().get();
  TargetState manual{{DisplayIdentity::fromString(kUuid), 0}, SelectionProvenance::manual, std::nullopt};
  // While the mode is unsupported, every ordinary commit is refused and the newer bytes stay as
  // they were.
  EXPECT_FALSE(settings.applyResolvedState(manual, current));
  EXPECT_FALSE(settings.selectDisplay(DisplayIdentity::fromString(kUuid), 0));
  EXPECT_FALSE(settings.setTargetSelection(std::nullopt, 0, SelectionProvenance::manual, std::nullopt));
  EXPECT_EQ(store.dataForKey("targetStateV2"), newer);

  // Take-over still checks validity. autoConfirmed with no identity and no owner is refused, while
  // a valid manual state replaces the envelope with version 2 and updates the identity mirror.
  EXPECT_FALSE(settings.takeOverUnsupportedState(TargetState{{std::nullopt, 0}, SelectionProvenance::autoConfirmed, std::nullopt}));
  EXPECT_TRUE(settings.takeOverUnsupportedState(manual));
  EXPECT_EQ(settings.targetStateLoadMode(), TargetStateLoadMode::supported);
  EXPECT_EQ(storedVersion(store), 2);
  EXPECT_EQ(store.stringForKey("targetDisplayIdentity"), kUuid);
}

TEST(TouchSettingsTarget, CorruptEnvelopeIsRewrittenAtStart) {
  auto store = KeyValueStore::inMemory();
  (void)store.set("targetStateV2", PlistValue(bytes("not json")));
  TouchSettings settings(store);
  EXPECT_EQ(settings.targetStateLoadMode(), TargetStateLoadMode::recoveredCorrupt);
  EXPECT_EQ(storedVersion(store), 2);
}

// A commit succeeds only when the current state equals the expected one and the new state differs,
// and each success publishes once.
TEST(TouchSettingsTarget, CommitsCompareAndSet) {
  auto store = KeyValueStore::inMemory();
  TouchSettings settings(store);
  const auto id = DisplayIdentity::fromString(kUuid);
  const TargetState confirmed{{id, 1}, SelectionProvenance::autoConfirmed, serialKey()};
  int published = 0;
  auto sub = settings.targetState().subscribe([&](const TargetState&) { ++published; });

  EXPECT_FALSE(settings.applyResolvedState(confirmed, confirmed));  // current differs from expected
  EXPECT_TRUE(settings.applyResolvedState(confirmed, TargetState{}));
  EXPECT_EQ(published, 1);
  EXPECT_FALSE(settings.applyResolvedState(confirmed, confirmed));  // already equal: no change, no write
  EXPECT_EQ(published, 1);

  // The selection moves but keeps provenance and owner; removing the identity would be invalid.
  EXPECT_TRUE(settings.applyResolvedSelection({id, 2}, {id, 1}));
  EXPECT_EQ(settings.targetProvenance(), SelectionProvenance::autoConfirmed);
  EXPECT_EQ(settings.targetState().get().owningInstanceKey, serialKey());
  EXPECT_FALSE(settings.applyResolvedSelection({std::nullopt, 2}, {id, 2}));
  EXPECT_EQ(store.object("targetScreenIndex"), PlistValue(std::int64_t{2}));

  // A negative index is refused, and selecting no identity at index 0 removes the identity mirror
  // key.
  EXPECT_FALSE(settings.selectDisplay(std::nullopt, -1));
  EXPECT_TRUE(settings.selectDisplay(std::nullopt, 0));
  EXPECT_FALSE(store.contains("targetDisplayIdentity"));

  // A second handle sees the same stored state after a fresh load.
  TouchSettings reloaded(store);
  // The second handle reads the envelope the first one wrote, so it loads as supported.
  EXPECT_EQ(reloaded.targetStateLoadMode(), TargetStateLoadMode::supported);
  EXPECT_EQ(reloaded.targetState().get(), settings.targetState().get());
}

// Recording one owner's collision marks only that owner's key, so a different serial component
// stays unmarked.
TEST(TouchSettingsTarget, CollisionMarksAccumulate) {
  auto store = KeyValueStore::inMemory();
  TouchSettings settings(store);
  EXPECT_FALSE(settings.hasKnownControllerCollision(serialKey()));
  settings.recordControllerCollision(serialKey());
  EXPECT_TRUE(settings.hasKnownControllerCollision(serialKey()));
  EXPECT_FALSE(settings.hasKnownControllerCollision(serialKey("SN2")));
}

}  // namespace
}  // namespace orvelo
