#pragma once
// The application's information keys: its version, its build number and the deployment settings
// of the signed catalog download. The build writes them into a generated file; a key the build
// left empty reads as absent, exactly like a missing key. Immutable after construction, so
// thread-safe.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvelo {

class AppInfo {
 public:
  static constexpr std::string_view kShortVersionKey = "CFBundleShortVersionString";
  static constexpr std::string_view kBuildVersionKey = "CFBundleVersion";
  static constexpr std::string_view kCatalogURLKey = "OrveloCompatibilityCatalogURL";
  static constexpr std::string_view kCatalogPublicKeyKey = "OrveloCompatibilityPublicKey";

  using Values = std::map<std::string, std::string, std::less<>>;

  // Arbitrary values (tests).
  explicit AppInfo(Values values) : values_(std::move(values)) {}

  // The values this build was configured with.
  static const AppInfo& main();

  // The value under `key`; nothing when the key is missing or its value is empty.
  std::optional<std::string> value(std::string_view key) const;

 private:
  Values values_;
};

}  // namespace orvelo
