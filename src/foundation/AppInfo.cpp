/*
 * Builds the application's key table once from build-generated constants and answers lookups by
 * key, treating an empty stored value the same as a missing key.
 */
#include "foundation/AppInfo.h"

#include "AppInfoValues.h"

namespace orvelo {

const AppInfo& AppInfo::main() {
  // A function-local static is initialised exactly once, on the first call, and the language makes
  // that initialisation thread-safe.
  static const AppInfo info(Values{
      {std::string(kShortVersionKey), generated::kShortVersion},
      {std::string(kBuildVersionKey), generated::kBuildNumber},
      {std::string(kCatalogURLKey), generated::kCatalogURL},
      {std::string(kCatalogPublicKeyKey), generated::kCatalogPublicKey},
  });
  return info;
}

std::optional<std::string> AppInfo::value(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace orvelo
