#pragma once
// Doubles of the routing code's two collaborators: the mapping store and the holder of the
// shared display choice.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "routing/MonitorMappingStore.h"
#include "routing/TargetStatePersistence.h"
#include "support/DisplayFixtures.h"

namespace orvelo::testing {

// A store with the real compare-and-swap and validation rules, faults on demand, and hooks that
// let another writer (or another event) slip in right after a read or a write. Hooks run once.
class FakeStore final : public MappingStore {
 public:
  std::unordered_map<InstanceKey, StoredRecord> records;
  std::optional<StoreError> readError, replaceError, rollbackError;
  // Mutable so the const read can clear it. std::exchange empties the slot before the hook runs,
  // so a hook that reads again does not fire a second time.
  mutable std::function<void()> afterRead;
  std::function<void()> afterReplace;
  int writes = 0;
  mutable int reads = 0;

  Expected<StoredRecord, StoreError> read(const InstanceKey& key) const override {
    ++reads;
    if (readError) return Unexpected(*readError);
    // The record is copied before the hook runs, so the caller gets the pre-hook value and only
    // later calls see the hook's change; this stages a writer slipping in between a read and the
    // following write.
    const StoredRecord record = peek(key);
    if (auto hook = std::exchange(afterRead, {})) hook();
    return record;
  }
  Expected<std::uint64_t, StoreError> conditionalReplace(const InstanceKey& key, std::uint64_t expected,
                                                         const StoredMonitorMapping& mapping) override {
    if (replaceError) return Unexpected(*replaceError);
    if (!mapping.isStructurallyValid()) return Unexpected(StoreError::of(StoreError::Kind::invalidMapping));
    if (mapping.instanceKey != key) return Unexpected(StoreError::of(StoreError::Kind::keyMappingMismatch));
    const auto current = peek(key).revision;
    // An absent key compares with a default record's revision, so a first write into an empty
    // store returns 1.
    if (current != expected) return Unexpected(StoreError::revisionMismatch(expected, current));
    records[key] = StoredRecord{mapping, current + 1};
    ++writes;
    if (auto hook = std::exchange(afterReplace, {})) hook();
    return current + 1;
  }
  Expected<bool, StoreError> conditionalRollback(const InstanceKey& key, std::uint64_t ifRevision,
                                                 const std::optional<StoredMonitorMapping>& restoreTo) override {
    if (rollbackError) return Unexpected(*rollbackError);
    const auto current = peek(key).revision;
    // A moved revision means someone wrote after the caller; the rollback answers false and leaves
    // that write in place. A successful rollback is itself a new revision: writing at 1 and then
    // rolling back to no mapping leaves a mapping-less record at 2.
    if (current != ifRevision) return false;
    records[key] = StoredRecord{restoreTo, current + 1};
    ++writes;
    return true;
  }
  StoredRecord peek(const InstanceKey& key) const {
    const auto found = records.find(key);
    return found == records.end() ? StoredRecord{} : found->second;
  }
};

// The settings object's compare-and-set rules and its controller-collision marks, recorded.
class RecordingTarget final : public TargetStateCommitting {
 public:
  TargetState state = TargetState::unowned(DisplayTargetSelection{displayIdentity(1), 0});
  TargetStateLoadMode mode = TargetStateLoadMode::supported;
  std::unordered_set<InstanceKey> collisionMarks;
  int commits = 0;
  int collisionsRecorded = 0;

  const TargetState& committedTargetState() const override { return state; }
  TargetStateLoadMode targetStateLoadMode() const override { return mode; }
  bool applyResolvedState(const TargetState& next, const TargetState& ifCurrentlyEqualTo) override {
    if (mode == TargetStateLoadMode::unsupportedVersion || !isSemanticallyValid(next)) return false;
    // A commit that would change nothing also counts as lost: when the current state already
    // equals next, the call returns false and no commit is counted.
    if (state != ifCurrentlyEqualTo || state == next) return false;
    state = next;
    ++commits;
    return true;
  }
  bool hasKnownControllerCollision(const InstanceKey& key) const override { return collisionMarks.contains(key); }
  void recordControllerCollision(const InstanceKey& key) override {
    collisionMarks.insert(key);
    ++collisionsRecorded;
  }
};

}  // namespace orvelo::testing
