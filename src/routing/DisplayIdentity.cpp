#include "routing/DisplayIdentity.h"

#include <nlohmann/json.hpp>

#include "routing/UnicodeText.h"

namespace orvelo {

std::optional<DisplayIdentity> DisplayIdentity::fromString(std::string_view uuidString) {
  const auto uuid = Uuid::parse(unicode_text::trimmed(uuidString));
  if (!uuid) return std::nullopt;
  return DisplayIdentity(*uuid);
}

void to_json(nlohmann::json& json, const DisplayIdentity& identity) { json = identity.uuidString(); }

}  // namespace orvelo
