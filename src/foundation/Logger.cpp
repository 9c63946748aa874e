/*
 * Sends log messages to a process-wide registry of sinks, each with its own minimum level. A
 * message is rendered once: pieces fill the "{}" placeholders, and private pieces show as
 * "<private>" unless revealing is on. The sink list is then copied under the mutex and written to
 * outside it. The standard sink writes to stderr, or to the systemd journal when built with it. A
 * capture sink collects records for tests, and LogBudget caps how many lines each key may log.
 */
#include "foundation/Logger.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Uuid.h"

#ifdef ORVELO_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#endif

namespace orvelo {

std::string logdetail::text(const Uuid& value) { return value.toString(); }

namespace {

struct SinkEntry {
  std::shared_ptr<LogSink> sink;
  LogLevel minimum;
};

class StandardSink final : public LogSink {
 public:
  StandardSink() {
#ifdef ORVELO_HAVE_SYSTEMD
    // Chosen once at construction: the journal is used only when its socket is writable and
    // ORVELO_LOG_STDERR is unset.
    journal_ = ::access("/run/systemd/journal/socket", W_OK) == 0 && std::getenv("ORVELO_LOG_STDERR") == nullptr;
#endif
  }
  void write(const LogRecord& record) override {
#ifdef ORVELO_HAVE_SYSTEMD
    if (journal_) {
      // Journal priorities follow syslog numbering; any level not listed here, fault for one, gets
      // 2.
      const int priority = record.level == LogLevel::debug    ? 7
                           : record.level == LogLevel::info   ? 6
                           : record.level == LogLevel::notice ? 5
                           : record.level == LogLevel::error  ? 3
                                                              : 2;
      sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", priority,
                      "ORVELO_SUBSYSTEM=%s", record.subsystem.c_str(), "ORVELO_CATEGORY=%s",
                      record.category.c_str(), nullptr);
      return;
    }
#endif
    std::fprintf(stderr, "[%s:%s] %s: %s\n", record.subsystem.c_str(), record.category.c_str(),
                 std::string(toString(record.level)).c_str(), record.message.c_str());
  }

 private:
  [[maybe_unused]] bool journal_ = false;
};

LogLevel defaultStandardLevel() {
  if (const char* env = std::getenv("ORVELO_LOG_LEVEL")) {
    // An unrecognized value falls back to notice, the same as when the variable is unset.
    if (auto level = enumFromString<LogLevel>(env)) return *level;
  }
  return LogLevel::notice;
}

struct Registry {
  std::mutex mutex;
  const std::shared_ptr<StandardSink> standard = std::make_shared<StandardSink>();
  std::vector<SinkEntry> sinks{{standard, defaultStandardLevel()}};
  std::atomic<bool> revealPrivate{[] {
    const char* env = std::getenv("ORVELO_LOG_PRIVATE");
    return env != nullptr && std::strcmp(env, "1") == 0;
  }()};
  // Holds the lowest minimum of all sinks so that wanted() can reject a level without taking the
  // mutex; every change to the sink list must recompute it.
  std::atomic<int> lowestLevel{static_cast<int>(defaultStandardLevel())};

  void recomputeLowest() {
    // Starts above fault, so an empty sink list wants no level at all.
    int lowest = static_cast<int>(LogLevel::fault) + 1;
    for (const auto& e : sinks) lowest = std::min(lowest, static_cast<int>(e.minimum));
    lowestLevel = lowest;
  }
};

// Never destroyed: worker threads (the defaults writer finishing its last write, for one) may log
// while the process's statics are being torn down at exit.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

bool Logger::wanted(LogLevel level) { return static_cast<int>(level) >= registry().lowestLevel.load(); }

void Logger::setRevealPrivate(bool reveal) { registry().revealPrivate = reveal; }
bool Logger::revealsPrivate() { return registry().revealPrivate; }

void Logger::setStandardMinimum(LogLevel minimum) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& entry : r.sinks) {
    // Only the standard sink's entry changes; if that entry was removed, nothing changes here.
    if (entry.sink == r.standard) entry.minimum = minimum;
  }
  r.recomputeLowest();
}

void Logger::addSink(std::shared_ptr<LogSink> sink, LogLevel minimum) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.push_back({std::move(sink), minimum});
  r.recomputeLowest();
}

void Logger::removeSink(const std::shared_ptr<LogSink>& sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Matches by pointer identity and removes every entry holding this sink.
  std::erase_if(r.sinks, [&](const SinkEntry& e) { return e.sink == sink; });
  r.recomputeLowest();
}

std::string Logger::render(std::string_view format, const std::vector<logdetail::Piece>& pieces,
                           bool revealPrivate) {
  std::string out;
  out.reserve(format.size() + 16 * pieces.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Each "{}" takes the next piece while pieces remain. Example: format "a {} b {} c" with the
    // single piece "x" gives "a x b {} c". Extra pieces are appended after a space each, so "a {}"
    // with "x" and "y" gives "a x y".
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && next < pieces.size()) {
      const auto& p = pieces[next++];
      out += (p.isPrivate && !revealPrivate) ? "<private>" : p.text;
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  for (; next < pieces.size(); ++next) {
    const auto& p = pieces[next];
    out += ' ';
    out += (p.isPrivate && !revealPrivate) ? "<private>" : p.text;
  }
  return out;
}

void Logger::emit(LogLevel level, std::string_view format, const std::vector<logdetail::Piece>& pieces) const {
  auto& r = registry();
  // Rendered once, before the lock, using the reveal setting read at this moment.
  LogRecord record{std::string(kSubsystem), category_, level, render(format, pieces, r.revealPrivate)};
  std::vector<SinkEntry> targets;
  {
    std::lock_guard lock(r.mutex);
    // The copy holds shared_ptrs, so a sink removed meanwhile stays alive while this record is
    // written. Writing outside the lock also lets a sink call back into the registry without
    // deadlocking.
    targets = r.sinks;
  }
  for (const auto& e : targets) {
    if (static_cast<int>(level) >= static_cast<int>(e.minimum)) e.sink->write(record);
  }
}

class CaptureLogSink::Sink final : public LogSink {
 public:
  void write(const LogRecord& record) override {
    std::lock_guard lock(mutex);
    records.push_back(record);
  }
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

// Registration spans the object's lifetime, so records holds what was logged at or above minimum
// between construction and destruction.
CaptureLogSink::CaptureLogSink(LogLevel minimum) : sink_(std::make_shared<Sink>()) { Logger::addSink(sink_, minimum); }
CaptureLogSink::~CaptureLogSink() { Logger::removeSink(sink_); }

std::vector<LogRecord> CaptureLogSink::records() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->records;
}

bool CaptureLogSink::contains(std::string_view needle, std::string_view category) const {
  std::lock_guard lock(sink_->mutex);
  return std::any_of(sink_->records.begin(), sink_->records.end(), [&](const LogRecord& r) {
    // An empty category matches records of every category.
    return (category.empty() || r.category == category) && r.message.find(needle) != std::string::npos;
  });
}

void CaptureLogSink::clear() {
  std::lock_guard lock(sink_->mutex);
  sink_->records.clear();
}

// Keys are searched linearly. Example with linesPerKey_ 3: the first three calls for a key return
// true and later ones return false. Once maxKeys_ keys are known, a new key is refused and is not
// recorded.
bool LogBudget::allow(const std::string& key) {
  for (auto& [k, count] : counts_) {
    if (k == key) {
      if (count >= linesPerKey_) return false;
      ++count;
      return true;
    }
  }
  if (counts_.size() >= maxKeys_) return false;
  counts_.emplace_back(key, 1);
  // With linesPerKey_ 0 the key is still recorded, but it is refused from the first call.
  return linesPerKey_ > 0;
}

}  // namespace orvelo
