/*
 * Encodes the touch text capabilities as a JSON object for the support report, with every field
 * under its own key and the value access written as its enum text.
 */
#include "interaction/TouchTextCapabilities.h"

#include <nlohmann/json.hpp>

namespace orvelo {

void to_json(nlohmann::json& json, const TouchTextCapabilities& capabilities) {
  // Assigning a new object replaces whatever `json` held before, so no key from an earlier value
  // survives.
  json = nlohmann::json{
      {"evidenceKind", capabilities.evidenceKind},
      {"selectedRange", capabilities.selectedRange},
      {"multipleSelectedRanges", capabilities.multipleSelectedRanges},
      {"rangeAtPosition", capabilities.rangeAtPosition},
      {"boundsForRange", capabilities.boundsForRange},
      {"showMenu", capabilities.showMenu},
      {"valueAccess", std::string(toString(capabilities.valueAccess))},
  };
}

}  // namespace orvelo
