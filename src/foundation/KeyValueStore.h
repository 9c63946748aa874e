#pragma once
// The user defaults: one key per setting, each holding a property-list value (bool, integer,
// double, string, data, date, array or dictionary), with the typed reads of the platform's user
// defaults (a number read from the string "12", an unconvertible object read as 0 / false / no
// text).
//
// A KeyValueStore is a handle on a backing store; copies of a handle share the backing, so a
// second handle sees every write of the first at once (tests use one as "another writer").
//
// Backends:
// - in memory (inMemory()): for tests; nothing is persisted.
// - a property-list file (openFile(), standard()): loaded once when the first handle on the path
//   is opened. Reads and the in-memory effect of a write are synchronous; the file is written
//   behind, whole and atomically (mode 0600, folder 0700), on a serial queue: changes made while
//   a write waits join it, at most one write is in flight, and flush() (which the application
//   calls at exit) or the last handle going away writes what is pending at once. Handles opened
//   on the same path in one process share one backing and see each other's writes. Before a
//   write, a file that another process replaced since this one last read or wrote it (identity,
//   size or modification time) is read again and merged: the keys this process set or removed
//   win, all others are kept, and the merged values become this process's values.
//
// The file is binary ("bplist00"): unlike the XML writer of the property-list library, it keeps
// every string exactly (the XML writer drops control characters), and it is compact.
//
// A file that cannot be used is never overwritten. One that was read and is invalid (undecodable,
// empty, oversized) is renamed aside (kept next to the original with a ".corrupt-<time>-<id>"
// suffix) and the store starts empty. One that cannot be read now (no permission, an I/O error,
// not a regular file), at load or when another writer left it so before a write, is left exactly
// as it is: persistence turns off for this process and the settings run from memory. The same
// happens when an invalid file cannot be moved aside. Either way a diagnostic line is logged and
// loadReport() tells the caller. A failed write is logged with its reason (the first lines of a
// run of failures; the log must not grow with every slider step) and returned by flush(); the
// in-memory value is updated regardless, and the next write retries. Log lines keep the path
// private and show the reason.
//
// Thread-safe: every handle operation locks its backing; the write runs on the writer queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Clock.h"

#include "foundation/PropertyList.h"
#include "foundation/Result.h"

namespace orvelo {

class SerialQueue;

struct KeyValueStoreError {
  enum class Kind {
    invalidValue,   // the value cannot be stored (text not UTF-8, nesting too deep...); nothing changed
    notPersisting,  // persistence is off for this process (see LoadState); kept in memory only
    writeFailed,    // the file could not be written; kept in memory, the next write retries
  };
  Kind kind;
  std::string message;  // names no path, so a log line may show it
};

class KeyValueStore {
 public:
  // What happened when the backing was opened.
  enum class LoadState {
    inMemory,       // an in-memory backing; never persisted
    noFile,         // no file yet; starts empty and creates it at the first write
    loaded,         // the file was read and decoded
    movedAside,     // the file was undecodable or too large; kept at movedAsidePath, starts empty
    notPersisting,  // the file could not be read, or not moved aside; writes stay in memory
  };

  struct LoadReport {
    LoadState state = LoadState::inMemory;
    std::filesystem::path path;                           // the file (empty in memory)
    // Where the last unusable file went: at load, or when another writer left one before a write.
    std::optional<std::filesystem::path> movedAsidePath;
    std::string detail;  // why it was moved aside or is not persisted; names no path
  };

  // Files larger than this are not read (and are moved aside).
  static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

  // A fresh, empty in-memory backing.
  static KeyValueStore inMemory();

  // The file backend at `path`. `clock` dates the name of a file moved aside. `writer` runs the
  // writes behind (a process-wide worker thread when not given); it is used when this call
  // opens the backing, not when the path is already open in this process. The store holds it
  // weakly: the caller keeps it alive for as long as writes should go behind; once it is gone,
  // changes wait for flush() or the last handle.
  static KeyValueStore openFile(const std::filesystem::path& path, const Clock& clock,
                                std::shared_ptr<SerialQueue> writer);
  static KeyValueStore openFile(const std::filesystem::path& path, const Clock& clock);
  static KeyValueStore openFile(const std::filesystem::path& path);
  // The user's defaults: files::configDirectory() / "defaults.plist".
  static KeyValueStore standard();
  static std::filesystem::path standardPath();

  // Presence test: whether any object is stored under `key`.
  bool contains(std::string_view key) const;
  // The stored object, or nothing.
  std::optional<PlistValue> object(std::string_view key) const;

  // Typed reads; an absent key or an object that does not convert reads as false / 0 / nothing.
  bool boolForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<PlistData> dataForKey(std::string_view key) const;
  std::optional<PlistArray> arrayForKey(std::string_view key) const;
  std::optional<PlistDictionary> dictionaryForKey(std::string_view key) const;

  // The conversions of the typed reads, for an object already in hand:
  // - bool: a boolean as is; a number is true when non-zero; a string is true when, after
  //   leading white space, an optional sign and leading zeros, it starts with Y, y, T, t or a
  //   digit 1-9 ("YES", "true", "1"); anything else is false.
  // - integer: a boolean as 1 / 0; a real truncated toward zero (saturating; NaN is 0); a string
  //   by its leading decimal integer ("12" is 12, "1.5" is 1, "abc" is 0; saturating).
  // - double: a boolean as 1.0 / 0.0; an integer converted; a string by its leading decimal number
  //   ("12" is 12.0, "1.5e1" is 15.0, "abc" is 0.0).
  // - string: a string as is; an integer in decimal; a real as the shortest text that reads back
  //   as the same number ("0.087", "1e+20"); a boolean as "1" / "0"; any other kind gives nothing.
  static bool boolValue(const PlistValue& value);
  static std::int64_t integerValue(const PlistValue& value);
  static double doubleValue(const PlistValue& value);
  static std::optional<std::string> stringValue(const PlistValue& value);

  // Stores `value` under `key` (replacing what was there) and schedules the write. A value that
  // could not be encoded is refused (invalidValue) and nothing changes; otherwise the value is
  // in effect for every handle at once. notPersisting is returned at once; whether the file
  // write succeeds is known from flush().
  Expected<void, KeyValueStoreError> set(std::string_view key, PlistValue value);
  // Stores every entry as set() would, as one change: every value is checked first and one that
  // could not be encoded refuses the whole call (invalidValue) with nothing changed; otherwise all
  // entries take effect together for every handle, and the file gets them in one write. For
  // values that must never be persisted apart (a crash between two set() calls can leave the
  // file with only some of them). A key named twice takes its last value.
  Expected<void, KeyValueStoreError> setValues(std::vector<std::pair<std::string, PlistValue>> entries);
  // Removes the key (nothing to do when absent) and schedules the write, as set() does.
  Expected<void, KeyValueStoreError> remove(std::string_view key);
  // Writes every pending change now, on the calling thread (waiting for a write in flight), and
  // returns the outcome: writeFailed or notPersisting when the file does not hold them.
  Expected<void, KeyValueStoreError> flush();

  // Every key and its object.
  PlistDictionary dictionaryRepresentation() const;

  LoadReport loadReport() const;

  // Whether two handles share one backing.
  bool sharesBackingWith(const KeyValueStore& other) const { return backing_ == other.backing_; }

  class Backing;

 private:
  explicit KeyValueStore(std::shared_ptr<Backing> backing) : backing_(std::move(backing)) {}

  std::shared_ptr<Backing> backing_;
};

template <>
struct EnumText<KeyValueStore::LoadState> {
  static constexpr std::array<std::pair<KeyValueStore::LoadState, std::string_view>, 5> entries{{
      {KeyValueStore::LoadState::inMemory, "inMemory"},
      {KeyValueStore::LoadState::noFile, "noFile"},
      {KeyValueStore::LoadState::loaded, "loaded"},
      {KeyValueStore::LoadState::movedAside, "movedAside"},
      {KeyValueStore::LoadState::notPersisting, "notPersisting"},
  }};
};

template <>
struct EnumText<KeyValueStoreError::Kind> {
  static constexpr std::array<std::pair<KeyValueStoreError::Kind, std::string_view>, 3> entries{{
      {KeyValueStoreError::Kind::invalidValue, "invalidValue"},
      {KeyValueStoreError::Kind::notPersisting, "notPersisting"},
      {KeyValueStoreError::Kind::writeFailed, "writeFailed"},
  }};
};

}  // namespace orvelo
