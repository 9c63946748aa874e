#include "interaction/TouchInteractionPlatform.h"

#include <algorithm>

#include "foundation/AsciiText.h"

namespace orvelo {

std::string TouchInteractionPlatform::parseSystemBuild(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes.size() > kMaxBuildBytes || bytes.back() != 0) return {};
  const auto text = bytes.first(bytes.size() - 1);
  // Only ASCII digits and letters pass, which also settles UTF-8: ASCII is always valid UTF-8,
  // and text that is not valid UTF-8 holds a byte above 0x7F. A zero byte inside the text fails
  // here as well.
  const bool plain = std::all_of(text.begin(), text.end(), [](std::uint8_t byte) {
    const char c = static_cast<char>(byte);
    return byte < 0x80 && (ascii::isDigit(c) || ascii::isAlpha(c));
  });
  if (!plain) return {};
  return std::string(text.begin(), text.end());
}

const std::string& TouchInteractionPlatform::systemBuild() const {
  std::call_once(once_, [this] {
    if (!systemInfo_) return;
    if (const auto raw = systemInfo_->systemBuild()) systemBuild_ = parseSystemBuild(*raw);
  });
  return systemBuild_;
}

}  // namespace orvelo
