#pragma once
// The stable identity of a display: the UUID the window system reports for it, held in its
// canonical text form (upper-case, 8-4-4-4-12). Two spellings of one UUID (letter case,
// surrounding blanks) give equal identities. Encoded as a bare JSON string.
//
// The text lives in the identity itself: the displays are read on every touch frame, and an
// identity is made and copied without a heap allocation. It orders and hashes as its text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace orvelo {

class DisplayIdentity {
 public:
  // Trims leading and trailing white space and newlines, then parses a UUID; nothing for any
  // other text.
  static std::optional<DisplayIdentity> fromString(std::string_view uuidString);
  explicit DisplayIdentity(const Uuid& uuid) : text_(uuid.text()) {}

  std::string uuidString() const { return std::string(uuidText()); }
  std::string_view uuidText() const { return {text_.data(), text_.size()}; }

  // The text is upper-case hexadecimal digits and dashes, so comparing its characters orders as
  // comparing the strings did.
  friend bool operator==(const DisplayIdentity&, const DisplayIdentity&) = default;
  friend auto operator<=>(const DisplayIdentity&, const DisplayIdentity&) = default;

 private:
  Uuid::Text text_;
};

void to_json(nlohmann::json& json, const DisplayIdentity& identity);

namespace json {
template <class T>
struct JsonDecoder;
// A string holding a UUID; anything else fails with "Malformed DisplayIdentity UUID: <text>".
template <>
struct JsonDecoder<DisplayIdentity> {
  static Expected<DisplayIdentity, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo

template <>
struct std::hash<orvelo::DisplayIdentity> {
  std::size_t operator()(const orvelo::DisplayIdentity& id) const noexcept {
    return std::hash<std::string_view>{}(id.uuidText());
  }
};
