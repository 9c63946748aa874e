#include "platform/sim/HidRecording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace orvelo {
namespace {

using Error = HidRecording::Error;

// Bus numbers an I: line maps to a Transport property; any other bus leaves that property unset.
constexpr std::uint32_t kBusUSB = 0x03;
constexpr std::uint32_t kBusBluetooth = 0x05;
constexpr std::uint32_t kBusI2C = 0x18;

// hasDescriptor lets finish find devices without an R: line, lastTime keeps each device's reports
// in time order, and firstLine is where the device first appeared, used in finish's error.
struct Device {
  SimHidDevice::Script script;
  bool hasDescriptor = false;
  double lastTime = 0;
  std::size_t firstLine = 0;
};

// Also drops a trailing carriage return, so CRLF recordings parse.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The next word of `s` (words are separated by runs of blanks), taken off its front; empty at
// the end.
std::string_view nextWord(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  const std::size_t start = i;
  while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
  const std::string_view word = s.substr(start, i - start);
  s.remove_prefix(i);
  return word;
}

// The first `limit` words at most: a line is outside input, and its length is only bounded by
// the file's.
std::vector<std::string_view> words(std::string_view s, std::size_t limit) {
  std::vector<std::string_view> out;
  // Stops after limit words, so a very long line builds at most limit views; callers ask for one
  // more than they expect, so extras show up.
  for (std::string_view word = nextWord(s); !word.empty() && out.size() < limit; word = nextWord(s)) out.push_back(word);
  return out;
}

template <class T>
std::optional<T> number(std::string_view word, int base = 10) {
  T value{};
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  // The whole word must be digits: from_chars stops at the first other character, so 12x fails the
  // end check, and signs or a 0x prefix are refused.
  if (ec != std::errc{} || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shared by parse, LineFile::open and feedLines, so the message stays the same whichever size
// check trips.
const std::string kTooLarge = "recording larger than 1 GiB";

// The reports of every device, or only their count and last time (a scan), or the latest one
// read (a stream, which takes it before the next line).
enum class ReportUse { keep, count, hand };

class Reader {
 public:
  explicit Reader(ReportUse use) : use_(use) {}

  std::optional<Error> feed(std::string_view line) {
    ++line_;
    // Measured before trimming, so blanks count toward the limit, as they do in LineFile's raw
    // byte count.
    if (line.size() > HidRecording::kMaxLineBytes) return fail("line longer than 256 KiB");
    return step(trim(line));
  }

  // One line too long to read: its number, for the message.
  Error tooLong() const { return Error{line_ + 1, "line longer than 256 KiB"}; }

  Expected<HidRecording, Error> finish() {
    HidRecording recording;
    recording.skippedLines = skipped_;
    recording.reportCount = reportCount_;
    recording.lastReportAt = lastReportAt_;
    // devices_ is ordered by number, so devices and deviceNumbers come out in ascending order and
    // stay paired by index.
    for (auto& [n, device] : devices_) {
      if (!device.hasDescriptor) {
        return Unexpected(Error{device.firstLine, "device " + std::to_string(n) + " has no R: line"});
      }
      recording.devices.push_back(std::move(device.script));
      recording.deviceNumbers.push_back(n);
    }
    return recording;
  }

  // The report of the last line fed, when it was one (ReportUse::hand).
  std::optional<std::pair<std::uint32_t, SimHidDevice::TimedReport>> takeReport() { return std::exchange(handed_, std::nullopt); }

 private:
  std::optional<Error> fail(std::string reason) const { return Error{line_, std::move(reason)}; }

  // Lines before any D: line go to device 0, the value deviceNumber_ starts with.
  Device& current() {
    auto [it, added] = devices_.try_emplace(deviceNumber_);
    if (added) it->second.firstLine = line_;
    return it->second;
  }

  std::optional<Error> step(std::string_view line) {
    if (line.empty() || line.front() == '#') return std::nullopt;
    const std::size_t colon = line.find(':');
    // A colon in the first column, as in :x, leaves an empty tag and is refused.
    if (colon == std::string_view::npos || colon == 0) return fail("not a tagged line");
    const std::string_view tag = line.substr(0, colon);
    const std::string_view rest = trim(line.substr(colon + 1));
    if (tag == "D") return deviceLine(rest);
    if (tag == "R") return descriptorLine(rest);
    if (tag == "N") {
      // A later N: line replaces the name; the text is kept as written after trimming.
      current().script.properties["Product"] = HidProperty{std::string(rest)};
      return std::nullopt;
    }
    if (tag == "P") {
      // P: lines only make sure the current device exists; the rest of the line is ignored.
      current();
      return std::nullopt;
    }
    if (tag == "I") return idLine(rest);
    if (tag == "E") return eventLine(rest);
    // Unknown tags do not fail the recording; their count is returned as skippedLines.
    ++skipped_;
    return std::nullopt;
  }

  std::optional<Error> deviceLine(std::string_view rest) {
    const auto n = number<std::uint32_t>(rest);
    if (!n) return fail("bad device number " + HidRecording::quote(rest));
    // Reselecting a known device is always allowed; only a new number past kMaxDevices fails.
    if (!devices_.contains(*n) && devices_.size() >= HidRecording::kMaxDevices) {
      return fail("more than " + std::to_string(HidRecording::kMaxDevices) + " devices");
    }
    deviceNumber_ = *n;
    current();
    return std::nullopt;
  }

  // "<length> <hex…>": the bytes, after checking that there are `length` of them. No more than
  // length + 1 words are read, however long the line.
  Expected<std::vector<std::uint8_t>, Error> lengthAndBytes(std::string_view rest, std::size_t cap,
                                                            const char* what) const {
    const std::string_view lengthWord = nextWord(rest);
    if (lengthWord.empty()) return Unexpected(Error{line_, std::string("missing ") + what + " length"});
    const auto length = number<std::size_t>(lengthWord);
    if (!length) return Unexpected(Error{line_, std::string("bad ") + what + " length " + HidRecording::quote(lengthWord)});
    // The claimed length is capped before words runs, so a huge length cannot make it collect that
    // many views.
    if (*length > cap) {
      return Unexpected(Error{line_, std::string(what) + " of " + std::to_string(*length) + " bytes is over " + std::to_string(cap)});
    }
    const auto tokens = words(rest, *length + 1);
    const std::size_t given = tokens.size();
    // words stops at length + 1, so more given only shows there are extras: R: 2 01 02 03 reports
    // length 2 but more than 2 bytes.
    if (given != *length) {
      const std::string count = given > *length ? "more than " + std::to_string(*length) : std::to_string(given);
      return Unexpected(Error{line_, std::string(what) + " length " + std::to_string(*length) + " but " + count + " bytes"});
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(given);
    for (const std::string_view token : tokens) {
      // Each byte must be exactly two hex digits, so 1 or 001 is refused; a5 gives 10 * 16 + 5 =
      // 165.
      const int high = token.size() == 2 ? hexDigit(token[0]) : -1;
      const int low = token.size() == 2 ? hexDigit(token[1]) : -1;
      if (high < 0 || low < 0) return Unexpected(Error{line_, "bad hex byte " + HidRecording::quote(token)});
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
  }

  std::optional<Error> descriptorLine(std::string_view rest) {
    auto bytes = lengthAndBytes(rest, HidRecording::kMaxDescriptorBytes, "descriptor");
    if (!bytes) return bytes.error();
    // A length of 0 passes lengthAndBytes but is refused here.
    if (bytes->empty()) return fail("empty descriptor");
    // The device is looked up only after the bytes parse, so a bad R: line before any D: creates
    // no device.
    Device& device = current();
    // A second descriptor fails instead of replacing the first.
    if (device.hasDescriptor) return fail("second R: line for device " + std::to_string(deviceNumber_));
    device.script.descriptor = std::move(*bytes);
    device.hasDescriptor = true;
    return std::nullopt;
  }

  std::optional<Error> idLine(std::string_view rest) {
    // Up to four words are read so that a fourth one fails the size check; exactly three are
    // needed.
    const auto tokens = words(rest, 4);
    if (tokens.size() != 3) return fail("I: needs bus, vendor and product");
    std::uint32_t values[3];
    for (std::size_t i = 0; i < 3; ++i) {
      const auto value = number<std::uint32_t>(tokens[i], 16);
      // IDs are hexadecimal without a prefix and at most FFFF; 00ff gives 255.
      if (!value || *value > 0xFFFF) return fail("bad hexadecimal ID " + HidRecording::quote(tokens[i]));
      values[i] = *value;
    }
    auto& properties = current().script.properties;
    properties["VendorID"] = HidProperty{std::int64_t{values[1]}};
    properties["ProductID"] = HidProperty{std::int64_t{values[2]}};
    const char* transport = values[0] == kBusUSB         ? "USB"
                            : values[0] == kBusBluetooth ? "Bluetooth"
                            : values[0] == kBusI2C       ? "I2C"
                                                         : nullptr;
    if (transport) {
      properties["Transport"] = HidProperty{std::string(transport)};
    } else {
      // A later I: line overwrites all three properties, so an unknown bus also removes a
      // Transport set earlier.
      properties.erase("Transport");
    }
    return std::nullopt;
  }

  std::optional<Error> eventLine(std::string_view rest) {
    const std::string_view timeWord = nextWord(rest);
    if (timeWord.empty()) return fail("E: without a time");
    const auto time = seconds(timeWord);
    if (!time) return fail("bad time " + HidRecording::quote(timeWord));
    // The time is checked before the bytes, so a late report fails without its bytes being parsed.
    if (*time > HidRecording::kMaxReportSeconds) {
      return fail("report at " + std::string(timeWord) + " s is over the 86400 s a replay may last");
    }
    auto bytes = lengthAndBytes(rest, HidRecording::kMaxReportBytes, "report");
    if (!bytes) return bytes.error();
    if (bytes->empty()) return fail("report without bytes");
    Device& device = current();
    // Times may repeat but not decrease within one device; reports of different devices may
    // interleave in any order.
    if (*time < device.lastTime) return fail("time goes back to " + std::string(timeWord));
    device.lastTime = *time;
    // Updated for every use, and these totals are all that a scan keeps.
    ++reportCount_;
    // The maximum across devices, since each device's times rise on their own.
    lastReportAt_ = std::max(lastReportAt_, *time);
    switch (use_) {
      case ReportUse::keep:
        device.script.reports.push_back({*time, std::move(*bytes), HidStatus::success});
        break;
      case ReportUse::count:
        break;
      case ReportUse::hand:
        // The device number goes with the report so a stream can skip other devices' reports.
        handed_.emplace(deviceNumber_, SimHidDevice::TimedReport{*time, std::move(*bytes), HidStatus::success});
        break;
    }
    return std::nullopt;
  }

  // "<sec>.<usec>": seconds, then one to six digits of fraction.
  static std::optional<double> seconds(std::string_view word) {
    // A time needs a dot: 5 alone is refused, and so are .5 (empty whole part, refused by number)
    // and 5. (empty fraction).
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view fraction = word.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    const auto whole = number<std::uint32_t>(word.substr(0, dot));
    const auto part = number<std::uint32_t>(fraction);
    if (!whole || !part) return std::nullopt;
    double scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    // The fraction is scaled by its own digit count: 1.25 gives 1 + 25 / 100 = 1.25, and 1.000005
    // gives 1 + 5 / 1000000.
    return static_cast<double>(*whole) + static_cast<double>(*part) / scale;
  }

  ReportUse use_;
  std::map<std::uint32_t, Device> devices_;
  std::uint32_t deviceNumber_ = 0;
  std::size_t line_ = 0;
  std::size_t skipped_ = 0;
  std::size_t reportCount_ = 0;
  double lastReportAt_ = 0;
  std::optional<std::pair<std::uint32_t, SimHidDevice::TimedReport>> handed_;
};

// The lines of a regular file, each at most kMaxLineBytes long, read through one fixed buffer;
// no more than kMaxFileBytes are read. Opening never blocks (a FIFO is refused, not waited on).
class LineFile {
 public:
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; fstat then refuses anything that
  // is not a regular file.
  static Expected<LineFile, Error> open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Unexpected(Error{0, "cannot open " + path.string() + ": " + std::strerror(errno)});
    // Wrapped before the checks, so the destructor closes the descriptor on each early return.
    LineFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Unexpected(Error{0, "cannot inspect " + path.string() + ": " + std::strerror(errno)});
    if (!S_ISREG(info.st_mode)) return Unexpected(Error{0, path.string() + " is not a regular file"});
    // Only a first check: fill also counts the bytes actually read against the same limit.
    if (static_cast<std::uintmax_t>(info.st_size) > HidRecording::kMaxFileBytes) return Unexpected(Error{0, kTooLarge});
    return file;
  }
  // The moved-from object gets fd_ = -1, so only one destructor closes the descriptor.
  LineFile(LineFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), begin_(other.begin_), end_(other.end_),
        total_(other.total_), ended_(other.ended_) {}
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  LineFile& operator=(LineFile&&) = delete;
  ~LineFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  enum class Outcome { line, end, tooLong, tooLarge, failed };
  int readError() const { return readError_; }

  // The next line, without its newline, in `line` (valid until the next call).
  Outcome next(std::string_view& line) {
    for (;;) {
      const char* const data = buffer_.data();
      // Searches only the unread part, begin_ to end_.
      const void* newline = std::memchr(data + begin_, '\n', end_ - begin_);
      if (newline != nullptr) {
        const std::size_t at = static_cast<const char*>(newline) - data;
        line = std::string_view(data + begin_, at - begin_);
        begin_ = at + 1;
        return Outcome::line;
      }
      // More than kMaxLineBytes of unread data with no newline can never become a valid line, so
      // reading stops here.
      if (end_ - begin_ > HidRecording::kMaxLineBytes) return Outcome::tooLong;
      // At end of file, text after the last newline is still returned as a final line.
      if (ended_) {
        if (begin_ == end_) return Outcome::end;
        line = std::string_view(data + begin_, end_ - begin_);
        begin_ = end_;
        return Outcome::line;
      }
      // fill returns an Outcome only on a read error or the file cap; otherwise the loop searches
      // the new data.
      if (const auto outcome = fill()) return *outcome;
    }
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  // After compaction at most kMaxLineBytes unread bytes remain (next returns tooLong first),
  // leaving room for a newline and at least one full chunk.
  explicit LineFile(int fd) : fd_(fd), buffer_(HidRecording::kMaxLineBytes + 1 + kChunk) {}

  // Moves the unread part to the front and reads after it: the buffer always has room for the
  // rest of a line of kMaxLineBytes and its newline.
  std::optional<Outcome> fill() {
    // memmove because the unread part and the front of the buffer may overlap.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      // A read cut short by a signal is retried rather than reported.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        readError_ = errno;
        return Outcome::failed;
      }
      // A zero-byte read sets ended_, and next stops calling fill once it is set.
      if (got == 0) ended_ = true;
      end_ += static_cast<std::size_t>(got);
      total_ += static_cast<std::size_t>(got);
      // total_ counts every byte read, so the cap holds even if the file grew after fstat.
      if (total_ > HidRecording::kMaxFileBytes) return Outcome::tooLarge;
      return std::nullopt;
    }
  }

  int fd_;
  int readError_ = 0;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t total_ = 0;
  bool ended_ = false;
};

// Feeds `reader` the lines of `file` until it hands a report (ReportUse::hand) or the file
// ends: the error that stopped it, if any.
std::optional<Error> feedLines(LineFile& file, Reader& reader, const std::function<bool(Reader&)>& stopAfterLine) {
  std::string_view line;
  for (;;) {
    switch (file.next(line)) {
      case LineFile::Outcome::line:
        if (auto failed = reader.feed(line)) return failed;
        // Checked after every line fed, not only E: lines; for other lines takeReport has nothing.
        if (stopAfterLine && stopAfterLine(reader)) return std::nullopt;
        continue;
      case LineFile::Outcome::end:
        return std::nullopt;
      case LineFile::Outcome::tooLong:
        return reader.tooLong();
      case LineFile::Outcome::tooLarge:
        return Error{0, kTooLarge};
      case LineFile::Outcome::failed:
        return Error{0, std::string("cannot read the recording: ") + std::strerror(file.readError())};
    }
  }
}

Expected<HidRecording, Error> readFile(const std::filesystem::path& path, ReportUse use) {
  auto file = LineFile::open(path);
  if (!file) return Unexpected(file.error());
  Reader reader(use);
  // An empty std::function never stops early, so the whole file is read.
  if (auto failed = feedLines(*file, reader, {})) return Unexpected(*failed);
  return reader.finish();
}

}  // namespace

std::string HidRecording::Error::describe() const {
  if (line == 0) return reason;
  return "line " + std::to_string(line) + ": " + reason;
}

Expected<HidRecording, HidRecording::Error> HidRecording::parse(std::string_view text) {
  // Already in memory, so only the whole-size cap is checked up front; feed enforces the line cap.
  if (text.size() > kMaxFileBytes) return Unexpected(Error{0, kTooLarge});
  Reader reader(ReportUse::keep);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline; npos then consumes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (auto failed = reader.feed(line)) return Unexpected(*failed);
  }
  return reader.finish();
}

Expected<HidRecording, HidRecording::Error> HidRecording::read(const std::filesystem::path& path) {
  return readFile(path, ReportUse::keep);
}

Expected<HidRecording, HidRecording::Error> HidRecording::scan(const std::filesystem::path& path) {
  return readFile(path, ReportUse::count);
}

std::string HidRecording::quote(std::string_view text) {
  constexpr std::size_t kShown = 64;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "'";
  // At most 64 bytes are shown; printable ASCII other than backslash stays as is, and any other
  // byte becomes \xHH, so a tab shows as \x09.
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xf];
    }
  }
  // The ellipsis marks a value cut at 64 bytes.
  out += text.size() > kShown ? "'..." : "'";
  return out;
}

// Kept behind a pointer so the stream can move without moving the Reader or the LineFile buffer;
// found carries the matching report out of the stop callback.
struct HidRecording::ReportStream::State {
  std::optional<LineFile> file;
  Reader reader{ReportUse::hand};
  std::uint32_t deviceNumber = 0;
  std::optional<SimHidDevice::TimedReport> found;
};

HidRecording::ReportStream::ReportStream(std::filesystem::path path, std::uint32_t deviceNumber)
    : state_(std::make_unique<State>()) {
  state_->deviceNumber = deviceNumber;
  // An open failure is kept in error_, so every next() returns nothing.
  auto file = LineFile::open(path);
  if (file) {
    state_->file.emplace(std::move(*file));
  } else {
    error_ = file.error();
  }
}

HidRecording::ReportStream::ReportStream(ReportStream&&) noexcept = default;
HidRecording::ReportStream& HidRecording::ReportStream::operator=(ReportStream&&) noexcept = default;
HidRecording::ReportStream::~ReportStream() = default;

std::optional<SimHidDevice::TimedReport> HidRecording::ReportStream::next() {
  // state_ is null in a moved-from stream, and file is reset at end of file or after an error, so
  // later calls return nothing.
  if (!state_ || !state_->file || error_) return std::nullopt;
  State& state = *state_;
  const auto takeOurs = [&state](Reader& reader) {
    auto report = reader.takeReport();
    // Reports of other devices are still taken, which empties handed_, and then ignored while
    // feeding goes on.
    if (!report || report->first != state.deviceNumber) return false;
    state.found = std::move(report->second);
    return true;
  };
  if (auto failed = feedLines(*state.file, state.reader, takeOurs)) {
    // A parse error ends the stream for good: error_ keeps it and the file is closed.
    error_ = std::move(failed);
    state.file.reset();
    return std::nullopt;
  }
  if (!state.found) state.file.reset();  // the end of the file
  // Exchanging leaves found empty for the next call.
  return std::exchange(state.found, std::nullopt);
}

}  // namespace orvelo
