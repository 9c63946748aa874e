#include "platform/sim/HidRecording.h"

#include <charconv>
#include <map>
#include <optional>

#include "foundation/Files.h"

namespace orvelo {
namespace {

using Error = HidRecording::Error;

constexpr std::uint32_t kBusUSB = 0x03;
constexpr std::uint32_t kBusBluetooth = 0x05;
constexpr std::uint32_t kBusI2C = 0x18;

struct Device {
  SimHidDevice::Script script;
  bool hasDescriptor = false;
  double lastTime = 0;
  std::size_t firstLine = 0;
};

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
  for (std::string_view word = nextWord(s); !word.empty() && out.size() < limit; word = nextWord(s)) out.push_back(word);
  return out;
}

template <class T>
std::optional<T> number(std::string_view word, int base = 10) {
  T value{};
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (ec != std::errc{} || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  Expected<HidRecording, Error> run(std::string_view text) {
    if (text.size() > HidRecording::kMaxFileBytes) return Unexpected(Error{0, "recording larger than 16 MiB"});
    std::size_t lineNumber = 0;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++lineNumber;
      line_ = lineNumber;
      if (auto failed = step(trim(line))) return Unexpected(*failed);
    }
    HidRecording recording;
    recording.skippedLines = skipped_;
    for (auto& [n, device] : devices_) {
      if (!device.hasDescriptor) {
        return Unexpected(Error{device.firstLine, "device " + std::to_string(n) + " has no R: line"});
      }
      recording.devices.push_back(std::move(device.script));
    }
    return recording;
  }

 private:
  std::optional<Error> fail(std::string reason) const { return Error{line_, std::move(reason)}; }

  Device& current() {
    auto [it, added] = devices_.try_emplace(deviceNumber_);
    if (added) it->second.firstLine = line_;
    return it->second;
  }

  std::optional<Error> step(std::string_view line) {
    if (line.empty() || line.front() == '#') return std::nullopt;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("not a tagged line");
    const std::string_view tag = line.substr(0, colon);
    const std::string_view rest = trim(line.substr(colon + 1));
    if (tag == "D") return deviceLine(rest);
    if (tag == "R") return descriptorLine(rest);
    if (tag == "N") {
      current().script.properties["Product"] = HidProperty{std::string(rest)};
      return std::nullopt;
    }
    if (tag == "P") {
      current();
      return std::nullopt;
    }
    if (tag == "I") return idLine(rest);
    if (tag == "E") return eventLine(rest);
    ++skipped_;
    return std::nullopt;
  }

  std::optional<Error> deviceLine(std::string_view rest) {
    const auto n = number<std::uint32_t>(rest);
    if (!n) return fail("bad device number '" + std::string(rest) + "'");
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
    if (!length) return Unexpected(Error{line_, std::string("bad ") + what + " length '" + std::string(lengthWord) + "'"});
    if (*length > cap) {
      return Unexpected(Error{line_, std::string(what) + " of " + std::to_string(*length) + " bytes is over " + std::to_string(cap)});
    }
    const auto tokens = words(rest, *length + 1);
    const std::size_t given = tokens.size();
    if (given != *length) {
      const std::string count = given > *length ? "more than " + std::to_string(*length) : std::to_string(given);
      return Unexpected(Error{line_, std::string(what) + " length " + std::to_string(*length) + " but " + count + " bytes"});
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(given);
    for (const std::string_view token : tokens) {
      const int high = token.size() == 2 ? hexDigit(token[0]) : -1;
      const int low = token.size() == 2 ? hexDigit(token[1]) : -1;
      if (high < 0 || low < 0) return Unexpected(Error{line_, "bad hex byte '" + std::string(token) + "'"});
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
  }

  std::optional<Error> descriptorLine(std::string_view rest) {
    auto bytes = lengthAndBytes(rest, HidRecording::kMaxDescriptorBytes, "descriptor");
    if (!bytes) return bytes.error();
    if (bytes->empty()) return fail("empty descriptor");
    Device& device = current();
    if (device.hasDescriptor) return fail("second R: line for device " + std::to_string(deviceNumber_));
    device.script.descriptor = std::move(*bytes);
    device.hasDescriptor = true;
    return std::nullopt;
  }

  std::optional<Error> idLine(std::string_view rest) {
    const auto tokens = words(rest, 4);
    if (tokens.size() != 3) return fail("I: needs bus, vendor and product");
    std::uint32_t values[3];
    for (std::size_t i = 0; i < 3; ++i) {
      const auto value = number<std::uint32_t>(tokens[i], 16);
      if (!value || *value > 0xFFFF) return fail("bad hexadecimal ID '" + std::string(tokens[i]) + "'");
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
      properties.erase("Transport");
    }
    return std::nullopt;
  }

  std::optional<Error> eventLine(std::string_view rest) {
    const std::string_view timeWord = nextWord(rest);
    if (timeWord.empty()) return fail("E: without a time");
    const auto time = seconds(timeWord);
    if (!time) return fail("bad time '" + std::string(timeWord) + "'");
    if (*time > HidRecording::kMaxReportSeconds) {
      return fail("report at " + std::string(timeWord) + " s is over the 3600 s a replay may last");
    }
    auto bytes = lengthAndBytes(rest, HidRecording::kMaxReportBytes, "report");
    if (!bytes) return bytes.error();
    if (bytes->empty()) return fail("report without bytes");
    Device& device = current();
    if (*time < device.lastTime) return fail("time goes back to " + std::string(timeWord));
    device.lastTime = *time;
    device.script.reports.push_back({*time, std::move(*bytes), HidStatus::success});
    return std::nullopt;
  }

  // "<sec>.<usec>": seconds, then one to six digits of fraction.
  static std::optional<double> seconds(std::string_view word) {
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view fraction = word.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    const auto whole = number<std::uint32_t>(word.substr(0, dot));
    const auto part = number<std::uint32_t>(fraction);
    if (!whole || !part) return std::nullopt;
    double scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    return static_cast<double>(*whole) + static_cast<double>(*part) / scale;
  }

  std::map<std::uint32_t, Device> devices_;
  std::uint32_t deviceNumber_ = 0;
  std::size_t line_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace

std::string HidRecording::Error::describe() const {
  if (line == 0) return reason;
  return "line " + std::to_string(line) + ": " + reason;
}

Expected<HidRecording, HidRecording::Error> HidRecording::parse(std::string_view text) { return Reader().run(text); }

Expected<HidRecording, HidRecording::Error> HidRecording::read(const std::filesystem::path& path) {
  auto bytes = files::readFileCapped(path, kMaxFileBytes);
  if (!bytes) {
    if (bytes.error().kind == files::FileErrorKind::tooLarge) return Unexpected(Error{0, "recording larger than 16 MiB"});
    return Unexpected(Error{0, bytes.error().message});
  }
  return parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace orvelo
