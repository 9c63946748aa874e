#include "routing/DisplayIdentity.h"

#include "foundation/JsonCoding.h"

#include "routing/UnicodeText.h"

namespace orvelo {

std::optional<DisplayIdentity> DisplayIdentity::fromString(std::string_view uuidString) {
  // Nearly always the bare form, which parses without trimming (and so without a copy); text with
  // white space around it is never the bare form.
  if (const auto bare = Uuid::parse(uuidString)) return DisplayIdentity(*bare);
  const auto uuid = Uuid::parse(unicode_text::trimmed(uuidString));
  if (!uuid) return std::nullopt;
  return DisplayIdentity(*uuid);
}

void to_json(nlohmann::json& json, const DisplayIdentity& identity) { json = identity.uuidString(); }

Expected<DisplayIdentity, JsonError> json::JsonDecoder<DisplayIdentity>::decode(const Json& value) {
  auto text = JsonDecoder<std::string>::decode(value);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto identity = DisplayIdentity::fromString(*text)) return *identity;
  return std::unexpected(JsonError{"", "Malformed DisplayIdentity UUID: " + *text});
}

}  // namespace orvelo
