#include "foundation/KeyValueStore.h"

#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/Logger.h"
#include "foundation/SerialQueue.h"
#include "foundation/StoredFileState.h"
#include "foundation/Uuid.h"
#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

const Logger& logger() {
  static const Logger logger("KeyValueStore");
  return logger;
}


using ascii::isDigit;
using ascii::isSpace;

std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// The leading decimal integer of `text` after white space and an optional sign; saturates at
// the int64 limits; 0 when there are no digits.
std::int64_t leadingInteger(std::string_view text) {
  std::size_t i = skipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate toward the sign so INT64_MIN is reachable without overflow.
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

// The "C" locale, so a decimal point is '.' whatever the process locale says.
locale_t cLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The leading decimal number of `text` ("1.5", "-.5", "3e2"); 0 when there is none. Only plain
// decimal syntax is taken: no hexadecimal, "inf" or "nan".
double leadingDouble(std::string_view text) {
  const std::size_t start = skipSpace(text, 0);
  std::size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    std::size_t fraction = 0;
    while (j < text.size() && isDigit(text[j])) ++j, ++fraction;
    if (digits + fraction > 0) i = j;
    digits += fraction;
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exponentStart = j;
    while (j < text.size() && isDigit(text[j])) ++j;
    if (j > exponentStart) i = j;
  }
  const std::string number(text.substr(start, i - start));
  // Overflow gives +-HUGE_VAL (infinity) and underflow 0 or a subnormal, as the platform does.
  return ::strtod_l(number.c_str(), nullptr, cLocale());
}

bool leadingTruth(std::string_view text) {
  std::size_t i = skipSpace(text, 0);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t saturatingTruncate(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string describeReal(double value) {
  char buffer[64];
  // The shortest text that reads back as the same number ("0.087", not "0.08699999999999999").
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// "20260102T030405Z" for the name of a file moved aside.
std::string compactUtc(Clock::WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(buffer, length);
}

// Renames an unusable defaults file to "<name>.corrupt-<stamp>-<8 hex>" beside it, so that neither
// a load nor a later write ever replaces what the user may still want back. Answers the new path,
// or the reason the rename failed.
Expected<std::filesystem::path, std::string> moveAside(const std::filesystem::path& path, Clock::WallTime stamp) {
  std::filesystem::path aside = path;
  aside += ".corrupt-" + compactUtc(stamp) + "-" + Uuid::random().toString().substr(0, 8);
  std::error_code renameError;
  std::filesystem::rename(path, aside, renameError);
  if (renameError) return Unexpected(renameError.message());
  return aside;
}

KeyValueStoreError storeError(KeyValueStoreError::Kind kind, std::string message) {
  return KeyValueStoreError{kind, std::move(message)};
}

}  // namespace

namespace {

// What tells one version of the defaults file from another without reading it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                      static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

// One set of values and, for the file backend, the file they persist to. Shared by every handle
// opened on it. `mutex` guards the values and the bookkeeping; `ioMutex_` keeps at most one write
// of the file in flight (the queued write and flush() take it), and is never taken while
// `mutex` is held.
class KeyValueStore::Backing : public std::enable_shared_from_this<KeyValueStore::Backing> {
 public:
  Backing(LoadReport report, PlistDictionary values, std::shared_ptr<SerialQueue> queue,
          std::optional<FileIdentity> identity)
      : report_(std::move(report)),
        values_(std::move(values)),
        queue_(std::move(queue)),
        identity_(identity) {}
  Backing(const Backing&) = delete;
  Backing& operator=(const Backing&) = delete;
  // Writes what is still pending: the last handle going away must not lose a change.
  ~Backing() { (void)flush(); }

  std::mutex mutex;

  const LoadReport& report() const { return report_; }
  PlistDictionary& values() { return values_; }
  // Whether the file may differ from values() (a change not yet written, or a failed write).
  bool behind() const { return pending_; }

  // Records that `key` changed and schedules a write; called with `mutex` held. Persistence
  // that is off is reported at once; a write failure shows in flush() and in the log.
  Expected<void, KeyValueStoreError> changed(std::string_view key) {
    return changed(std::span<const std::string_view>(&key, 1));
  }
  // The same for several keys changed together: they join one write.
  Expected<void, KeyValueStoreError> changed(std::span<const std::string_view> keys) {
    switch (report_.state) {
      case LoadState::inMemory:
        return {};
      case LoadState::notPersisting:
        if (budget_.allow("notPersisting")) {
          logger().error("Not persisted: persistence is off for {} ({})", priv(report_.path.string()),
                         pub(report_.detail));
        }
        return Unexpected(notPersistingError());
      case LoadState::noFile:
      case LoadState::loaded:
      case LoadState::movedAside:
        break;
    }
    for (const auto key : keys) changedKeys_.emplace(key);
    pending_ = true;
    if (!writeQueued_) {
      // A writer that is gone leaves the change pending for flush() or the last handle.
      if (auto queue = queue_.lock()) {
        writeQueued_ = true;
        queue->async([weak = weak_from_this()] {
          if (auto self = weak.lock()) (void)self->flush();
        });
      }
    }
    return {};
  }

  // Writes every pending change now, on the calling thread, and returns the outcome. Nothing
  // pending: succeeds at once. Must not be called with `mutex` held.
  Expected<void, KeyValueStoreError> flush() {
    std::lock_guard io(ioMutex_);
    std::optional<FileIdentity> expected;
    {
      std::lock_guard lock(mutex);
      writeQueued_ = false;
      if (!pending_) return {};
      switch (report_.state) {
        case LoadState::inMemory:
          pending_ = false;
          return {};
        case LoadState::notPersisting:
          pending_ = false;
          return Unexpected(notPersistingError());
        case LoadState::noFile:
        case LoadState::loaded:
        case LoadState::movedAside:
          break;
      }
      expected = identity_;
    }

    // Another process may have rewritten the file since this one last read or wrote it; its
    // keys are kept unless this process changed them.
    std::optional<PlistDictionary> onDisk;
    if (const auto current = identityOf(report_.path); current && current != expected) {
      auto others = readOthers(*current);
      if (!others) return Unexpected(others.error());
      onDisk = std::move(*others);
    }

    PlistValue whole;
    {
      std::lock_guard lock(mutex);
      if (onDisk) {
        for (const auto& key : changedKeys_) {
          if (auto mine = values_.find(key); mine != values_.end()) {
            (*onDisk)[key] = mine->second;
          } else {
            onDisk->erase(key);
          }
        }
        values_ = std::move(*onDisk);
      }
      whole = PlistValue(values_);
      pending_ = false;
    }

    auto written = write(whole);
    std::lock_guard lock(mutex);
    if (!written) {
      pending_ = true;  // the next change or flush retries
      return written;
    }
    identity_ = identityOf(report_.path);
    budget_ = LogBudget(kFailureLinesPerStreak);
    return {};
  }

 private:
  static constexpr std::size_t kFailureLinesPerStreak = 2;

  KeyValueStoreError notPersistingError() const {
    return storeError(KeyValueStoreError::Kind::notPersisting, "persistence is off: the defaults file " + report_.detail);
  }

  // The file's values as another writer left them, or nothing when there are none to keep. A file
  // that was read but cannot be used is moved aside first (stamped with its own modification
  // time), as a load does, so the write that follows never replaces it; when it cannot be moved
  // this answers an error and persistence stops for the run.
  Expected<std::optional<PlistDictionary>, KeyValueStoreError> readOthers(const FileIdentity& current) {
    auto bytes = files::readFileCapped(report_.path, KeyValueStore::kMaxFileBytes);
    std::string unusable;
    if (bytes) {
      auto decoded = decodePropertyList(*bytes);
      if (decoded) {
        if (auto* values = decoded->getIf<PlistDictionary>()) return std::optional<PlistDictionary>(std::move(*values));
        unusable = "the top level is not a dictionary";
      } else {
        unusable = decoded.error().message;
      }
    } else {
      switch (storedFileStateAfter(bytes.error().kind)) {
        case StoredFileState::missing:  // gone: nothing of theirs to keep
          return std::optional<PlistDictionary>();
        case StoredFileState::invalid:
          unusable = bytes.error().reason;
          break;
        case StoredFileState::unreadable:
        case StoredFileState::loaded:
          // Not readable by this process now (no permission, an I/O error, a FIFO): what the
          // other writer left may be everything the user set, so it is never written over.
          return stopPersisting("could not be read after another writer changed it (" + bytes.error().reason + ")");
      }
    }

    const auto stamp = Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
        std::chrono::seconds(current.modifiedSeconds) + std::chrono::nanoseconds(current.modifiedNanoseconds)));
    auto aside = moveAside(report_.path, stamp);
    if (!aside) {
      return stopPersisting("was changed by another writer and is unusable (" + unusable + "); could not be moved aside (" +
                            aside.error() + ")");
    }
    logger().error("Defaults file {} was changed by another writer and is unusable ({}); moved it to {}",
                   priv(report_.path.string()), pub(unusable), priv(aside->string()));
    std::lock_guard lock(mutex);
    report_.movedAsidePath = *aside;
    report_.detail = unusable;
    return std::optional<PlistDictionary>();
  }

  // Leaves the file as it is for the rest of the run: changes stay in memory, and the log and
  // loadReport() say why. `reason` names no path.
  Unexpected<KeyValueStoreError> stopPersisting(const std::string& reason) {
    logger().error("Defaults file {} {}; leaving it as it is and keeping settings in memory for this run",
                   priv(report_.path.string()), pub(reason));
    std::lock_guard lock(mutex);
    report_.state = LoadState::notPersisting;
    report_.detail = reason;
    pending_ = false;
    return Unexpected(notPersistingError());
  }

  Expected<void, KeyValueStoreError> write(const PlistValue& whole) {
    auto encoded = encodePropertyList(whole, PlistFormat::binary);
    if (!encoded) return failedWrite("could not encode the defaults: " + encoded.error().message);
    const std::filesystem::path folder = report_.path.parent_path();
    if (!folder.empty()) {
      if (auto made = files::createDirectories(folder); !made) return failedWrite(made.error());
    }
    if (auto written = files::writeFileAtomically(report_.path, *encoded); !written) {
      return failedWrite(written.error());
    }
    return {};
  }
  Expected<void, KeyValueStoreError> failedWrite(const std::string& reason) {
    return failedWrite(files::FileError{files::FileErrorKind::other, reason, reason});
  }

  // A read-only folder fails every slider step: the first lines of a streak of failures are
  // logged, the rest only returned, until a write succeeds again. The reason (a full disk, no
  // permission) is what the default log must show; the path stays private.
  Expected<void, KeyValueStoreError> failedWrite(const files::FileError& error) {
    bool log;
    {
      std::lock_guard lock(mutex);
      log = budget_.allow(error.reason);
    }
    if (log) logger().error("Could not write the defaults file {}: {}", priv(report_.path.string()), pub(error.reason));
    return Unexpected(storeError(KeyValueStoreError::Kind::writeFailed, error.reason));
  }

  LoadReport report_;
  PlistDictionary values_;
  // Held weakly: a write task may hold the last reference to this backing, and destroying a
  // thread queue from its own worker would join that thread with itself. The writer's owner (the
  // process-wide default, or the caller that passed it) keeps it alive.
  std::weak_ptr<SerialQueue> queue_;
  std::mutex ioMutex_;
  std::optional<FileIdentity> identity_;  // of the file as last read or written by this process
  std::set<std::string, std::less<>> changedKeys_;  // keys this process set or removed
  bool pending_ = false;                            // values_ holds changes the file lacks
  bool writeQueued_ = false;                        // a write task waits on queue_
  LogBudget budget_{kFailureLinesPerStreak};
};

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

// File backings by canonical path, so two handles on one file share one set of values.
std::map<std::filesystem::path, std::weak_ptr<KeyValueStore::Backing>>& fileBackings() {
  static std::map<std::filesystem::path, std::weak_ptr<KeyValueStore::Backing>> backings;
  return backings;
}

// Reads the file at `path` into a fresh backing, moving an unusable file aside.
std::shared_ptr<KeyValueStore::Backing> loadBacking(const std::filesystem::path& path, const Clock& clock,
                                                    std::shared_ptr<SerialQueue> queue) {
  using LoadState = KeyValueStore::LoadState;
  KeyValueStore::LoadReport report;
  report.path = path;
  // Taken before the read: a change after it makes the first write merge, never the reverse.
  const std::optional<FileIdentity> identity = identityOf(path);
  const auto make = [&](PlistDictionary values, std::optional<FileIdentity> known) {
    return std::make_shared<KeyValueStore::Backing>(std::move(report), std::move(values), std::move(queue), known);
  };

  std::string unusable;  // why the file has to be moved aside; empty when it is fine
  auto bytes = files::readFileCapped(path, KeyValueStore::kMaxFileBytes);
  if (bytes) {
    auto decoded = decodePropertyList(*bytes);
    if (!decoded) {
      unusable = "not a property list (" + std::string(toString(decoded.error().kind)) + ": " +
                 decoded.error().message + ")";
    } else if (auto* values = decoded->getIf<PlistDictionary>()) {
      report.state = LoadState::loaded;
      return make(std::move(*values), identity);
    } else {
      unusable = "the top level is a " + std::string(toString(decoded->kind())) + ", not a dictionary";
    }
  } else {
    // A FIFO or device the user put there, no permission, an I/O error: the settings may all be
    // in there, so the file is left as it is and this run keeps its changes in memory.
    switch (storedFileStateAfter(bytes.error().kind)) {
      case StoredFileState::missing:
        report.state = LoadState::noFile;
        return make(PlistDictionary{}, std::nullopt);
      case StoredFileState::invalid:
        unusable = "larger than " + std::to_string(KeyValueStore::kMaxFileBytes) + " bytes";
        break;
      case StoredFileState::unreadable:
      case StoredFileState::loaded:
        report.state = LoadState::notPersisting;
        report.detail = "could not be read (" + bytes.error().reason + ")";
        logger().error("Defaults file {} could not be read ({}); leaving it as it is and keeping settings in memory "
                       "for this run",
                       priv(path.string()), pub(bytes.error().reason));
        return make(PlistDictionary{}, std::nullopt);
    }
  }

  auto aside = moveAside(path, clock.now());
  if (!aside) {
    report.state = LoadState::notPersisting;
    report.detail = "is unusable (" + unusable + "); could not be moved aside (" + aside.error() + ")";
    logger().error("Defaults file {} is unusable ({}) and could not be moved aside ({}); keeping it and not persisting",
                priv(path.string()), pub(unusable), pub(aside.error()));
  } else {
    report.state = LoadState::movedAside;
    report.movedAsidePath = *aside;
    report.detail = unusable;
    logger().error("Defaults file {} is unusable ({}); moved it to {} and starting from empty defaults",
                priv(path.string()), pub(unusable), priv(aside->string()));
  }
  return make(PlistDictionary{}, std::nullopt);
}

// The writer of every file backing opened without a queue of its own. Held by each backing, so
// it outlives them.
std::shared_ptr<SerialQueue> defaultWriter() {
  static const std::shared_ptr<SerialQueue> queue = std::make_shared<ThreadSerialQueue>("defaults-writer");
  return queue;
}

}  // namespace

KeyValueStore KeyValueStore::inMemory() {
  return KeyValueStore(std::make_shared<Backing>(LoadReport{}, PlistDictionary{}, nullptr, std::nullopt));
}

KeyValueStore KeyValueStore::openFile(const std::filesystem::path& path, const Clock& clock) {
  return openFile(path, clock, defaultWriter());
}

KeyValueStore KeyValueStore::openFile(const std::filesystem::path& path, const Clock& clock,
                                      std::shared_ptr<SerialQueue> writer) {
  // The file behind every link: two handles on one file share one set of values, and a defaults
  // file that is a link stays one.
  const std::filesystem::path key = files::resolveLinks(path);
  std::lock_guard lock(registryMutex());
  auto& backings = fileBackings();
  if (auto found = backings.find(key); found != backings.end()) {
    if (auto shared = found->second.lock()) return KeyValueStore(std::move(shared));
  }
  // Drop entries whose handles are all gone, so the registry does not grow without end.
  std::erase_if(backings, [](const auto& entry) { return entry.second.expired(); });
  auto backing = loadBacking(key, clock, std::move(writer));
  backings[key] = backing;
  return KeyValueStore(std::move(backing));
}

KeyValueStore KeyValueStore::openFile(const std::filesystem::path& path) {
  return openFile(path, *SystemClock::shared());
}

std::filesystem::path KeyValueStore::standardPath() { return files::configDirectory() / "defaults.plist"; }

KeyValueStore KeyValueStore::standard() { return openFile(standardPath()); }

bool KeyValueStore::contains(std::string_view key) const {
  std::lock_guard lock(backing_->mutex);
  return backing_->values().find(key) != backing_->values().end();
}

std::optional<PlistValue> KeyValueStore::object(std::string_view key) const {
  std::lock_guard lock(backing_->mutex);
  const auto found = backing_->values().find(key);
  if (found == backing_->values().end()) return std::nullopt;
  return found->second;
}

bool KeyValueStore::boolForKey(std::string_view key) const {
  const auto value = object(key);
  return value ? boolValue(*value) : false;
}

std::int64_t KeyValueStore::integerForKey(std::string_view key) const {
  const auto value = object(key);
  return value ? integerValue(*value) : 0;
}

double KeyValueStore::doubleForKey(std::string_view key) const {
  const auto value = object(key);
  return value ? doubleValue(*value) : 0.0;
}

std::optional<std::string> KeyValueStore::stringForKey(std::string_view key) const {
  const auto value = object(key);
  return value ? stringValue(*value) : std::nullopt;
}

std::optional<PlistData> KeyValueStore::dataForKey(std::string_view key) const {
  auto value = object(key);
  if (!value) return std::nullopt;
  if (auto* data = value->getIf<PlistData>()) return std::move(*data);
  return std::nullopt;
}

std::optional<PlistArray> KeyValueStore::arrayForKey(std::string_view key) const {
  auto value = object(key);
  if (!value) return std::nullopt;
  if (auto* items = value->getIf<PlistArray>()) return std::move(*items);
  return std::nullopt;
}

std::optional<PlistDictionary> KeyValueStore::dictionaryForKey(std::string_view key) const {
  auto value = object(key);
  if (!value) return std::nullopt;
  if (auto* entries = value->getIf<PlistDictionary>()) return std::move(*entries);
  return std::nullopt;
}

bool KeyValueStore::boolValue(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::boolean:
      return *value.getIf<bool>();
    case PlistValue::Kind::integer:
      return *value.getIf<std::int64_t>() != 0;
    case PlistValue::Kind::real:
      return *value.getIf<double>() != 0.0;
    case PlistValue::Kind::string:
      return leadingTruth(*value.getIf<std::string>());
    case PlistValue::Kind::data:
    case PlistValue::Kind::date:
    case PlistValue::Kind::array:
    case PlistValue::Kind::dictionary:
      return false;
  }
  return false;
}

std::int64_t KeyValueStore::integerValue(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::boolean:
      return *value.getIf<bool>() ? 1 : 0;
    case PlistValue::Kind::integer:
      return *value.getIf<std::int64_t>();
    case PlistValue::Kind::real:
      return saturatingTruncate(*value.getIf<double>());
    case PlistValue::Kind::string:
      return leadingInteger(*value.getIf<std::string>());
    case PlistValue::Kind::data:
    case PlistValue::Kind::date:
    case PlistValue::Kind::array:
    case PlistValue::Kind::dictionary:
      return 0;
  }
  return 0;
}

double KeyValueStore::doubleValue(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::boolean:
      return *value.getIf<bool>() ? 1.0 : 0.0;
    case PlistValue::Kind::integer:
      return static_cast<double>(*value.getIf<std::int64_t>());
    case PlistValue::Kind::real:
      return *value.getIf<double>();
    case PlistValue::Kind::string:
      return leadingDouble(*value.getIf<std::string>());
    case PlistValue::Kind::data:
    case PlistValue::Kind::date:
    case PlistValue::Kind::array:
    case PlistValue::Kind::dictionary:
      return 0.0;
  }
  return 0.0;
}

std::optional<std::string> KeyValueStore::stringValue(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::boolean:
      return std::string(*value.getIf<bool>() ? "1" : "0");
    case PlistValue::Kind::integer:
      return std::to_string(*value.getIf<std::int64_t>());
    case PlistValue::Kind::real:
      return describeReal(*value.getIf<double>());
    case PlistValue::Kind::string:
      return *value.getIf<std::string>();
    case PlistValue::Kind::data:
    case PlistValue::Kind::date:
    case PlistValue::Kind::array:
    case PlistValue::Kind::dictionary:
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Checks `value` the way the file will encode it under `key`, so one bad value can never block
// later writes; logs a refusal.
Expected<void, KeyValueStoreError> checkStorable(std::string_view key, PlistValue& value) {
  PlistDictionary probe;
  probe.emplace(std::string(key), std::move(value));
  PlistValue entry(std::move(probe));
  auto valid = validatePropertyList(entry);
  value = std::move(entry.getIf<PlistDictionary>()->begin()->second);
  if (!valid) {
    logger().error("Refused to store {}: {}", pub(std::string(key)), valid.error().message);
    return Unexpected(storeError(KeyValueStoreError::Kind::invalidValue, valid.error().message));
  }
  return {};
}

// Puts `value` under `key`; false when it was there already and the file is not behind (writing
// back an unchanged value, as the settings do for every key at start-up, costs no file write
// unless an earlier write failed). Called with the backing's mutex held.
bool storeValue(PlistDictionary& values, bool behind, std::string_view key, PlistValue value) {
  const auto found = values.find(key);
  if (found == values.end()) {
    values.emplace(std::string(key), std::move(value));
    return true;
  }
  if (found->second == value && !behind) return false;
  found->second = std::move(value);
  return true;
}

}  // namespace

Expected<void, KeyValueStoreError> KeyValueStore::set(std::string_view key, PlistValue value) {
  if (auto storable = checkStorable(key, value); !storable) return storable;
  std::lock_guard lock(backing_->mutex);
  if (!storeValue(backing_->values(), backing_->behind(), key, std::move(value))) return {};
  return backing_->changed(key);
}

Expected<void, KeyValueStoreError> KeyValueStore::setValues(std::vector<std::pair<std::string, PlistValue>> entries) {
  for (auto& [key, value] : entries) {
    if (auto storable = checkStorable(key, value); !storable) return storable;
  }
  // One lock for all of them: no reader and no write behind sees some without the others.
  std::lock_guard lock(backing_->mutex);
  std::vector<std::string_view> changedKeys;
  for (auto& [key, value] : entries) {
    if (storeValue(backing_->values(), backing_->behind(), key, std::move(value))) changedKeys.push_back(key);
  }
  if (changedKeys.empty()) return {};
  return backing_->changed(changedKeys);
}

Expected<void, KeyValueStoreError> KeyValueStore::remove(std::string_view key) {
  std::lock_guard lock(backing_->mutex);
  auto& values = backing_->values();
  const auto found = values.find(key);
  if (found == values.end()) {
    if (!backing_->behind()) return {};
  } else {
    values.erase(found);
  }
  return backing_->changed(key);
}

Expected<void, KeyValueStoreError> KeyValueStore::flush() { return backing_->flush(); }

PlistDictionary KeyValueStore::dictionaryRepresentation() const {
  std::lock_guard lock(backing_->mutex);
  return backing_->values();
}

KeyValueStore::LoadReport KeyValueStore::loadReport() const {
  std::lock_guard lock(backing_->mutex);
  return backing_->report();
}

}  // namespace orvelo
