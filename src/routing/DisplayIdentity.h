#pragma once
// The stable identity of a display: the UUID the window system reports for it, held in its
// canonical text form (upper-case, 8-4-4-4-12). Two spellings of one UUID (letter case,
// surrounding blanks) give equal identities. Encoded as a bare JSON string.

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
  explicit DisplayIdentity(const Uuid& uuid) : uuidString_(uuid.toString()) {}

  const std::string& uuidString() const { return uuidString_; }

  friend bool operator==(const DisplayIdentity&, const DisplayIdentity&) = default;
  friend auto operator<=>(const DisplayIdentity&, const DisplayIdentity&) = default;

 private:
  std::string uuidString_;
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
    return std::hash<std::string>{}(id.uuidString());
  }
};
