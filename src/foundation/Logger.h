#pragma once
// Logging facade: subsystem "com.orvelo.driver", one category per class, levels, and arguments
// marked public or private. Private arguments are written as "<private>" unless private logging
// is switched on at run time (setRevealPrivate, or ORVELO_LOG_PRIVATE=1), so user data (names,
// serial numbers, paths) stays out of logs by default.
//
// Messages use "{}" placeholders, filled in order. Unmarked arguments follow the usual rule of
// system logs: numbers, booleans and enumerations are public, text is private. Mark with pub()
// or priv() to choose.
//
//   Logger log("DeviceConnection");
//   log.info("Opened {} with {} contacts", priv(name), contactCount);

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

class Uuid;

enum class LogLevel { debug, info, notice, error, fault };

template <>
struct EnumText<LogLevel> {
  static constexpr std::array<std::pair<LogLevel, std::string_view>, 5> entries{{
      {LogLevel::debug, "debug"},
      {LogLevel::info, "info"},
      {LogLevel::notice, "notice"},
      {LogLevel::error, "error"},
      {LogLevel::fault, "fault"},
  }};
};

struct LogRecord {
  std::string subsystem;
  std::string category;
  LogLevel level;
  std::string message;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
};

template <class T>
struct PublicArg {
  const T& value;
};
template <class T>
struct PrivateArg {
  const T& value;
};
template <class T>
PublicArg<T> pub(const T& value) {
  return {value};
}
template <class T>
PrivateArg<T> priv(const T& value) {
  return {value};
}

namespace logdetail {

std::string text(const Uuid& value);
inline std::string text(const std::string& value) { return value; }
inline std::string text(std::string_view value) { return std::string(value); }
inline std::string text(const char* value) { return value ? value : "(null)"; }
inline std::string text(bool value) { return value ? "true" : "false"; }
template <class T>
  requires std::is_arithmetic_v<T> && (!std::same_as<T, bool>)
std::string text(T value) {
  if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t> ||
                std::is_same_v<T, char>) {
    return std::to_string(static_cast<int>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    std::ostringstream out;
    out << value;
    return out.str();
  } else {
    return std::to_string(value);
  }
}
template <TextEnum E>
std::string text(E value) {
  return std::string(toString(value));
}

template <class T>
constexpr bool isPublicByDefault = std::is_arithmetic_v<T> || std::is_enum_v<T>;

struct Piece {
  std::string text;
  bool isPrivate;
};

template <class T>
Piece piece(const PublicArg<T>& arg) {
  return {text(arg.value), false};
}
template <class T>
Piece piece(const PrivateArg<T>& arg) {
  return {text(arg.value), true};
}
template <class T>
Piece piece(const T& value) {
  return {text(value), !isPublicByDefault<std::decay_t<T>>};
}

}  // namespace logdetail

class Logger {
 public:
  static constexpr std::string_view kSubsystem = "com.orvelo.driver";

  explicit Logger(std::string category) : category_(std::move(category)) {}

  const std::string& category() const { return category_; }

  template <class... Args>
  void debug(std::string_view format, const Args&... args) const { log(LogLevel::debug, format, args...); }
  template <class... Args>
  void info(std::string_view format, const Args&... args) const { log(LogLevel::info, format, args...); }
  template <class... Args>
  void notice(std::string_view format, const Args&... args) const { log(LogLevel::notice, format, args...); }
  template <class... Args>
  void error(std::string_view format, const Args&... args) const { log(LogLevel::error, format, args...); }
  template <class... Args>
  void fault(std::string_view format, const Args&... args) const { log(LogLevel::fault, format, args...); }

  template <class... Args>
  void log(LogLevel level, std::string_view format, const Args&... args) const {
    if (!wanted(level)) return;
    std::vector<logdetail::Piece> pieces{logdetail::piece(args)...};
    emit(level, format, pieces);
  }

  // Whether any sink takes messages of this level (lets callers skip expensive arguments).
  static bool wanted(LogLevel level);

  // Run-time switch for private arguments (the "debug setting").
  static void setRevealPrivate(bool reveal);
  static bool revealsPrivate();

  // The level from which records reach standard error or the journal (ORVELO_LOG_LEVEL, else
  // notice, at start).
  static void setStandardMinimum(LogLevel minimum);

  // Sinks receive every record at or above their own minimum level.
  static void addSink(std::shared_ptr<LogSink> sink, LogLevel minimum);
  static void removeSink(const std::shared_ptr<LogSink>& sink);

  // Fills "{}" placeholders in order; surplus pieces are appended, missing ones stay "{}".
  static std::string render(std::string_view format, const std::vector<logdetail::Piece>& pieces, bool revealPrivate);

 private:
  void emit(LogLevel level, std::string_view format, const std::vector<logdetail::Piece>& pieces) const;

  std::string category_;
};

// Collects records for tests. Installs itself on construction and removes itself on destruction.
class CaptureLogSink {
 public:
  explicit CaptureLogSink(LogLevel minimum = LogLevel::debug);
  ~CaptureLogSink();
  CaptureLogSink(const CaptureLogSink&) = delete;
  CaptureLogSink& operator=(const CaptureLogSink&) = delete;

  std::vector<LogRecord> records() const;
  // Whether any captured message contains `needle` (optionally in one category).
  bool contains(std::string_view needle, std::string_view category = {}) const;
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

// Budget for repetitive decision lines: each key may log a fixed number of lines, and only a
// bounded number of keys are tracked; beyond that, lines are dropped. Not synchronised: use it
// from one thread, or under the lock of its owner.
class LogBudget {
 public:
  explicit LogBudget(std::size_t linesPerKey = 2, std::size_t maxKeys = 72)
      : linesPerKey_(linesPerKey), maxKeys_(maxKeys) {}
  // True if a line for `key` may be written now (and counts it).
  bool allow(const std::string& key);

 private:
  std::size_t linesPerKey_;
  std::size_t maxKeys_;
  std::vector<std::pair<std::string, std::size_t>> counts_;
};

}  // namespace orvelo
