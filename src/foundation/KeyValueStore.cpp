#include "foundation/KeyValueStore.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/Logger.h"
#include "foundation/Uuid.h"

namespace orvelo {
namespace {

const Logger& logger() {
  static const Logger logger("KeyValueStore");
  return logger;
}

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

std::filesystem::path registryKey(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ignored);
  return canonical.empty() ? absolute.lexically_normal() : canonical;
}

KeyValueStoreError storeError(KeyValueStoreError::Kind kind, std::string message) {
  return KeyValueStoreError{kind, std::move(message)};
}

}  // namespace

// One set of values and, for the file backend, the file they persist to. Shared by every handle
// opened on it; all access holds `mutex`.
class KeyValueStore::Backing {
 public:
  Backing(LoadReport report, PlistDictionary values) : report_(std::move(report)), values_(std::move(values)) {}

  std::mutex mutex;

  const LoadReport& report() const { return report_; }
  PlistDictionary& values() { return values_; }
  // Whether the file may differ from values() (a write failed since the last success).
  bool dirty() const { return dirty_; }

  // Writes every value to the file. Called with `mutex` held after each change.
  Expected<void, KeyValueStoreError> persist() {
    switch (report_.state) {
      case LoadState::inMemory:
        return {};
      case LoadState::notPersisting:
        logger().error("Not persisted: persistence is off for {} ({})", priv(report_.path.string()), report_.detail);
        return Unexpected(storeError(KeyValueStoreError::Kind::notPersisting,
                                     "persistence is off for " + report_.path.string() + ": " + report_.detail));
      case LoadState::noFile:
      case LoadState::loaded:
      case LoadState::movedAside:
        break;
    }
    // Encode the dictionary in place rather than copying every value.
    PlistValue whole(std::move(values_));
    auto encoded = encodePropertyList(whole, PlistFormat::binary);
    values_ = std::move(*whole.getIf<PlistDictionary>());
    if (!encoded) return failedWrite("could not encode the defaults: " + encoded.error().message);

    const std::filesystem::path folder = report_.path.parent_path();
    if (!folder.empty()) {
      if (auto made = files::createDirectories(folder, kFolderMode); !made) {
        return failedWrite(made.error().message);
      }
    }
    if (auto written = files::writeFileAtomically(report_.path, *encoded, kFileMode); !written) {
      return failedWrite(written.error().message);
    }
    dirty_ = false;
    return {};
  }

 private:
  Expected<void, KeyValueStoreError> failedWrite(const std::string& message) {
    dirty_ = true;
    logger().error("Could not write the defaults file {}: {}", priv(report_.path.string()), message);
    return Unexpected(storeError(KeyValueStoreError::Kind::writeFailed, message));
  }

  LoadReport report_;
  PlistDictionary values_;
  bool dirty_ = false;
};

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

// File backings by canonical path, so two handles on one file share one set of values.
std::map<std::filesystem::path, std::weak_ptr<KeyValueStore::Backing>>& registry() {
  static std::map<std::filesystem::path, std::weak_ptr<KeyValueStore::Backing>> backings;
  return backings;
}

// Reads the file at `path` into a fresh backing, moving an unusable file aside.
std::shared_ptr<KeyValueStore::Backing> loadBacking(const std::filesystem::path& path, const Clock& clock) {
  using LoadState = KeyValueStore::LoadState;
  KeyValueStore::LoadReport report;
  report.path = path;

  std::string unusable;  // why the file has to be moved aside; empty when it is fine
  auto bytes = files::readFileCapped(path, KeyValueStore::kMaxFileBytes);
  if (bytes) {
    auto decoded = decodePropertyList(*bytes);
    if (!decoded) {
      unusable = "not a property list (" + std::string(toString(decoded.error().kind)) + ": " +
                 decoded.error().message + ")";
    } else if (auto* values = decoded->getIf<PlistDictionary>()) {
      report.state = LoadState::loaded;
      return std::make_shared<KeyValueStore::Backing>(std::move(report), std::move(*values));
    } else {
      unusable = "the top level is a " + std::string(toString(decoded->kind())) + ", not a dictionary";
    }
  } else {
    switch (bytes.error().kind) {
      case files::FileErrorKind::noSuchFile:
        report.state = LoadState::noFile;
        return std::make_shared<KeyValueStore::Backing>(std::move(report), PlistDictionary{});
      case files::FileErrorKind::tooLarge:
        unusable = "larger than " + std::to_string(KeyValueStore::kMaxFileBytes) + " bytes";
        break;
      case files::FileErrorKind::notRegularFile:  // a FIFO or device the user put there: leave it be
      case files::FileErrorKind::other:
        report.state = LoadState::notPersisting;
        report.detail = "could not be read: " + bytes.error().message;
        logger().error("Defaults file {} could not be read; keeping it and not persisting: {}",
                    priv(path.string()), bytes.error().message);
        return std::make_shared<KeyValueStore::Backing>(std::move(report), PlistDictionary{});
    }
  }

  const std::string suffix = ".corrupt-" + compactUtc(clock.now()) + "-" + Uuid::random().toString().substr(0, 8);
  std::filesystem::path aside = path;
  aside += suffix;
  std::error_code renameError;
  std::filesystem::rename(path, aside, renameError);
  if (renameError) {
    report.state = LoadState::notPersisting;
    report.detail = unusable + "; could not be moved aside: " + renameError.message();
    logger().error("Defaults file {} is unusable ({}) and could not be moved aside ({}); keeping it and not persisting",
                priv(path.string()), pub(unusable), pub(renameError.message()));
  } else {
    report.state = LoadState::movedAside;
    report.movedAsidePath = aside;
    report.detail = unusable;
    logger().error("Defaults file {} is unusable ({}); moved it to {} and starting from empty defaults",
                priv(path.string()), pub(unusable), priv(aside.string()));
  }
  return std::make_shared<KeyValueStore::Backing>(std::move(report), PlistDictionary{});
}

}  // namespace

KeyValueStore KeyValueStore::inMemory() {
  return KeyValueStore(std::make_shared<Backing>(LoadReport{}, PlistDictionary{}));
}

KeyValueStore KeyValueStore::openFile(const std::filesystem::path& path, const Clock& clock) {
  const std::filesystem::path key = registryKey(path);
  std::lock_guard lock(registryMutex());
  auto& backings = registry();
  if (auto found = backings.find(key); found != backings.end()) {
    if (auto shared = found->second.lock()) return KeyValueStore(std::move(shared));
  }
  // Drop entries whose handles are all gone, so the registry does not grow without end.
  std::erase_if(backings, [](const auto& entry) { return entry.second.expired(); });
  auto backing = loadBacking(key, clock);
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

Expected<void, KeyValueStoreError> KeyValueStore::set(std::string_view key, PlistValue value) {
  // Checked the way the file will be encoded, so one bad value can never block later writes.
  PlistDictionary probe;
  probe.emplace(std::string(key), std::move(value));
  PlistValue entry(std::move(probe));
  if (auto valid = validatePropertyList(entry); !valid) {
    logger().error("Refused to store {}: {}", pub(std::string(key)), valid.error().message);
    return Unexpected(storeError(KeyValueStoreError::Kind::invalidValue, valid.error().message));
  }
  value = std::move(entry.getIf<PlistDictionary>()->begin()->second);

  std::lock_guard lock(backing_->mutex);
  auto& values = backing_->values();
  const auto found = values.find(key);
  if (found != values.end()) {
    // Writing back an unchanged value (the settings do it for every key at start-up) costs no
    // file write unless an earlier write failed.
    if (found->second == value && !backing_->dirty()) return {};
    found->second = std::move(value);
  } else {
    values.emplace(std::string(key), std::move(value));
  }
  return backing_->persist();
}

Expected<void, KeyValueStoreError> KeyValueStore::remove(std::string_view key) {
  std::lock_guard lock(backing_->mutex);
  auto& values = backing_->values();
  const auto found = values.find(key);
  if (found == values.end()) {
    if (!backing_->dirty()) return {};
  } else {
    values.erase(found);
  }
  return backing_->persist();
}

PlistDictionary KeyValueStore::dictionaryRepresentation() const {
  std::lock_guard lock(backing_->mutex);
  return backing_->values();
}

KeyValueStore::LoadReport KeyValueStore::loadReport() const {
  std::lock_guard lock(backing_->mutex);
  return backing_->report();
}

}  // namespace orvelo
