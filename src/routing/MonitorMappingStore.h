#pragma once
// The durable pairings of touch controllers with displays: for each controller identity at most
// one StoredMonitorMapping, stamped with a per-key revision. Every write is a compare-and-swap on
// that revision, so a decision computed from an older reading can never overwrite a newer one.
// A removal leaves a tombstone (a revision without a mapping), so a key's revisions are never
// reused. Revisions are exact unsigned 64-bit values that only grow, by one per write, and never
// wrap.
//
// The whole store is one file, "monitor_mappings.json" in the application support folder (0700),
// loaded once at construction and replaced whole after every successful write (0600, atomically
// with the default writer): a pretty-printed JSON array with sorted keys of
// {"key": InstanceKey, "mapping": StoredMonitorMapping (left out for a tombstone), "revision": n}.
// The in-memory state changes only after the file was written.
//
// A missing file is a healthy, empty store. A file that exists but cannot be read now (not a
// regular file, no permission, an I/O error), or was read and is invalid (over 4 MiB, not valid
// JSON of that shape, failing validation) makes the store fail closed: every read and write
// answers loadCorrupt and the file is left untouched, so the user's pairings are never overwritten
// with an empty state. The reason (naming no path) is logged once and reported by
// unreadableFile(), which tells the two apart; only an explicit setAsideUnreadableFile() renames
// an invalid file aside and gives a healthy, empty store. A file that could not be read is never
// set aside.
//
// Main thread only; no locks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/StoredFileState.h"
#include "routing/InstanceKey.h"
#include "routing/StoredMonitorMapping.h"

namespace orvelo {

// What read() answers for a key.
struct StoredRecord {
  // None when the key was never written or its last write was a removal.
  std::optional<StoredMonitorMapping> mapping;
  // 0 when the key was never written; otherwise the revision of its last write (1 or more).
  std::uint64_t revision = 0;
  friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

struct StoreError {
  enum class Kind {
    revisionMismatch,      // the key's current revision is not the expected one (expected, current)
    ioFailure,             // encoding or writing the file failed (description)
    modelOnlyKeyRejected,  // model-only identities are never stored
    invalidKey,            // vendor or product ID outside 1...0xFFFF, or an empty component
    invalidMapping,        // the mapping is not structurally valid
    keyMappingMismatch,    // the mapping's own instance key is not the key it is stored under
    revisionExhausted,     // the key's revision is at the unsigned 64-bit maximum
    loadCorrupt,           // the store failed closed at load
  };
  Kind kind;
  std::uint64_t expected = 0;  // revisionMismatch only
  std::uint64_t current = 0;   // revisionMismatch only
  std::string description;     // ioFailure only

  static StoreError revisionMismatch(std::uint64_t expected, std::uint64_t current) {
    return {Kind::revisionMismatch, expected, current, {}};
  }
  static StoreError ioFailure(std::string description) { return {Kind::ioFailure, 0, 0, std::move(description)}; }
  static StoreError of(Kind kind) { return {kind, 0, 0, {}}; }

  friend bool operator==(const StoreError&, const StoreError&) = default;
};

template <>
struct EnumText<StoreError::Kind> {
  static constexpr std::array<std::pair<StoreError::Kind, std::string_view>, 8> entries{{
      {StoreError::Kind::revisionMismatch, "revisionMismatch"},
      {StoreError::Kind::ioFailure, "ioFailure"},
      {StoreError::Kind::modelOnlyKeyRejected, "modelOnlyKeyRejected"},
      {StoreError::Kind::invalidKey, "invalidKey"},
      {StoreError::Kind::invalidMapping, "invalidMapping"},
      {StoreError::Kind::keyMappingMismatch, "keyMappingMismatch"},
      {StoreError::Kind::revisionExhausted, "revisionExhausted"},
      {StoreError::Kind::loadCorrupt, "loadCorrupt"},
  }};
};

// What the routing code holds of the store.
class MappingStore {
 public:
  virtual ~MappingStore() = default;
  virtual Expected<StoredRecord, StoreError> read(const InstanceKey& key) const = 0;
  // Writes `newMapping` when the key is at revision `expected`; answers the new revision.
  virtual Expected<std::uint64_t, StoreError> conditionalReplace(const InstanceKey& key, std::uint64_t expected,
                                                                 const StoredMonitorMapping& newMapping) = 0;
  // Undoes the caller's own write: writes `restoreTo` (none: a tombstone) at the next revision
  // when the key is still at `ifRevision`; false, with nothing written, when it has moved on.
  virtual Expected<bool, StoreError> conditionalRollback(const InstanceKey& key, std::uint64_t ifRevision,
                                                         const std::optional<StoredMonitorMapping>& restoreTo) = 0;
  // Moves on whenever what read() answers may change, so a caller may keep an answer while it
  // stands still. None for a store that keeps no count: every answer must be read again.
  virtual std::optional<std::uint64_t> changeCount() const { return std::nullopt; }
};

class MonitorMappingStore final : public MappingStore {
 public:
  static constexpr const char* kFileName = "monitor_mappings.json";
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  // Why an entry of the file was refused, in the order the checks run.
  enum class LoadValidationError { duplicateKey, modelOnlyPersisted, keyMappingMismatch, invalidKey, invalidMapping, invalidRevision };

  // The entry (index in the file's array) that failed validation.
  struct EntryValidationFailure {
    LoadValidationError error;
    std::size_t entryIndex;
    friend bool operator==(const EntryValidationFailure&, const EntryValidationFailure&) = default;
  };
  // What made the load fail: the file could not be read, its JSON did not decode (with the key
  // path), or an entry failed validation.
  using LoadError = std::variant<files::FileError, JsonError, EntryValidationFailure>;
  static std::string describe(const LoadError& error);

  // A file the store refused to load, for the support report.
  struct UnreadableFile {
    std::string problem;  // names no path
    std::filesystem::path path;
    StoredFileState state = StoredFileState::invalid;  // unreadable or invalid
  };

  // Writes the encoded bytes to the destination; an error carries the system's description.
  using Writer = std::function<Expected<void, std::string>(std::span<const std::uint8_t> bytes,
                                                           const std::filesystem::path& destination)>;
  // files::writeFileAtomically with mode 0600; a destination that is a symbolic link stays one
  // (its target is replaced).
  static Writer atomicWriter();

  using Entries = std::unordered_map<InstanceKey, StoredRecord>;
  // The file's contents, validated; the pure half of the load.
  static Expected<Entries, LoadError> decodeFile(std::span<const std::uint8_t> bytes);
  // The file's bytes for `entries` (sorted by key, so equal stores write equal files).
  static std::vector<std::uint8_t> encodeFile(const Entries& entries);

  // Loads `folder`/monitor_mappings.json (none: files::applicationSupportDirectory()), creating
  // the folder (0700) when missing; a folder that cannot be made makes the writes fail later.
  // Never fails: a bad file gives a failed-closed store.
  static std::shared_ptr<MonitorMappingStore> create(std::optional<std::filesystem::path> folder = std::nullopt,
                                                     Writer writer = atomicWriter());

  const std::filesystem::path& fileURL() const { return fileURL_; }
  const std::optional<LoadError>& lastLoadError() const { return lastLoadError_; }
  std::optional<UnreadableFile> unreadableFile() const;
  // How the file was found at load.
  StoredFileState fileState() const;

  // Renames the refused file, byte for byte and without following a link, to
  // "monitor_mappings.json.unreadable-<UUID>" beside it, and leaves a healthy, empty store.
  // Answers the new path; on failure (or when the store is healthy, or the file could not be
  // read rather than found invalid) nothing changes.
  Expected<std::filesystem::path, std::string> setAsideUnreadableFile();

  Expected<StoredRecord, StoreError> read(const InstanceKey& key) const override;
  Expected<std::uint64_t, StoreError> conditionalReplace(const InstanceKey& key, std::uint64_t expected,
                                                         const StoredMonitorMapping& newMapping) override;
  Expected<bool, StoreError> conditionalRollback(const InstanceKey& key, std::uint64_t ifRevision,
                                                 const std::optional<StoredMonitorMapping>& restoreTo) override;
  // Every write and every setting aside of the refused file counts.
  std::optional<std::uint64_t> changeCount() const override { return changes_; }
  // Writes a tombstone when the key is at revision `expected`; answers the new revision.
  Expected<std::uint64_t, StoreError> conditionalRemove(const InstanceKey& key, std::uint64_t expected);
  // Unconditional forms, at whatever revision the key is now.
  Expected<std::uint64_t, StoreError> upsert(const StoredMonitorMapping& mapping);
  Expected<std::uint64_t, StoreError> remove(const InstanceKey& key);

  struct Passkey {};
  MonitorMappingStore(Passkey, std::filesystem::path fileURL, Writer writer);

 private:
  void load();
  std::optional<StoreError> validateWrite(const InstanceKey& key, const StoredMonitorMapping* mapping) const;
  std::uint64_t currentRevision(const InstanceKey& key) const;
  // Saves the map with `key` set to (mapping, revision), then adopts it.
  Expected<void, StoreError> commit(const InstanceKey& key, std::optional<StoredMonitorMapping> mapping,
                                    std::uint64_t revision);
  Expected<std::uint64_t, StoreError> conditionalWrite(const InstanceKey& key, std::uint64_t expected,
                                                       const StoredMonitorMapping* mapping);

  Entries entries_;
  std::filesystem::path fileURL_;
  Writer writer_;
  std::optional<LoadError> lastLoadError_;
  bool loadedFile_ = false;  // a file was there and loaded
  std::uint64_t changes_ = 0;
};

template <>
struct EnumText<MonitorMappingStore::LoadValidationError> {
  using E = MonitorMappingStore::LoadValidationError;
  static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
      {E::duplicateKey, "duplicateKey"},
      {E::modelOnlyPersisted, "modelOnlyPersisted"},
      {E::keyMappingMismatch, "keyMappingMismatch"},
      {E::invalidKey, "invalidKey"},
      {E::invalidMapping, "invalidMapping"},
      {E::invalidRevision, "invalidRevision"},
  }};
};

}  // namespace orvelo
