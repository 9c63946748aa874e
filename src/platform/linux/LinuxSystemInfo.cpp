#include "platform/linux/LinuxSystemInfo.h"

#include <sys/utsname.h>

#include "foundation/Files.h"
#include "foundation/Utf8.h"

namespace orvelo {
namespace {

// The file's bytes without one final line feed; none when unreadable or above `cap`.
std::optional<std::vector<std::uint8_t>> readSystemFileLine(const std::filesystem::path& path, std::size_t cap) {
  auto bytes = files::readFileCapped(path, cap);
  if (!bytes) return std::nullopt;
  if (!bytes->empty() && bytes->back() == '\n') bytes->pop_back();
  return std::move(*bytes);
}

// Reads one os-release value starting at `value`; none when malformed.
std::optional<std::string> osReleaseValue(std::string_view value) {
  std::string out;
  if (value.empty()) return out;
  const char quote = value.front();
  if (quote == '\'') {
    const auto close = value.find('\'', 1);
    if (close == std::string_view::npos || close + 1 != value.size()) return std::nullopt;
    return std::string(value.substr(1, close - 1));
  }
  const bool doubleQuoted = quote == '"';
  std::size_t i = doubleQuoted ? 1 : 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      // Only these four are escapes; a backslash before anything else stands for itself.
      if (i + 1 < value.size() && std::string_view("\\\"$`").find(value[i + 1]) != std::string_view::npos) {
        out.push_back(value[++i]);
      } else {
        out.push_back(c);
      }
      continue;
    }
    if (doubleQuoted && c == '"') {
      if (i + 1 != value.size()) return std::nullopt;  // text after the closing quote
      return out;
    }
    // An unquoted value is one word: quotes or blanks inside it need quoting.
    if (!doubleQuoted && (c == '"' || c == '\'' || c == ' ' || c == '\t')) return std::nullopt;
    out.push_back(c);
  }
  if (doubleQuoted) return std::nullopt;  // never closed
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> LinuxSystemInfo::systemBuild() const {
  auto bytes = readSystemFileLine(root_ / "proc/sys/kernel/osrelease", kMaxReleaseBytes);
  if (!bytes) return std::nullopt;
  bytes->push_back(0);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> LinuxSystemInfo::machineModel() const {
  // Firmware that leaves the name empty says nothing; the device tree may say more.
  if (auto product = readSystemFileLine(root_ / "sys/class/dmi/id/product_name", kMaxModelBytes); product && !product->empty()) {
    product->push_back(0);
    return product;
  }
  auto model = files::readFileCapped(root_ / "proc/device-tree/model", kMaxModelBytes);
  if (!model || model->empty()) return std::nullopt;
  if (model->back() != 0) model->push_back(0);
  return std::move(*model);
}

std::optional<std::string> LinuxSystemInfo::prettyName(const std::filesystem::path& file) const {
  const auto bytes = files::readFileCapped(file, kMaxOsReleaseBytes);
  if (!bytes) return std::nullopt;
  return parseOsRelease(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::string LinuxSystemInfo::systemVersionText() const {
  // The administrator's file takes precedence over the distribution's, as for every reader of it.
  if (auto name = prettyName(root_ / "etc/os-release")) return std::move(*name);
  if (auto name = prettyName(root_ / "usr/lib/os-release")) return std::move(*name);
  if (const auto raw = systemBuild()) {
    if (const auto release = systemValueText(*raw)) return "Linux " + *release;
  }
  return "Linux";
}

std::string LinuxSystemInfo::architecture() const {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return names.machine;
}

std::optional<std::string> LinuxSystemInfo::parseOsRelease(std::string_view text) {
  std::optional<std::string> found;
  bool assigned = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view kKey = "PRETTY_NAME=";
    if (!line.starts_with(kKey)) continue;
    assigned = true;
    found = osReleaseValue(line.substr(kKey.size()));
  }
  if (!assigned || !found || found->empty() || !isValidUtf8(*found)) return std::nullopt;
  for (const char c : *found) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  }
  return found;
}

}  // namespace orvelo
