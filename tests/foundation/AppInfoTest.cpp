/*
 * Checks how AppInfo reads its key-value pairs: an empty value and a missing key both come back as
 * std::nullopt, and main() returns one shared instance holding a dotted three-part version and a
 * build number.
 */
#include "foundation/AppInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvelo {
namespace {

TEST(AppInfo, EmptyAndMissingValuesReadAsAbsent) {
  const AppInfo info(AppInfo::Values{{"CFBundleVersion", "42"}, {"OrveloCompatibilityCatalogURL", ""}});
  EXPECT_EQ(info.value(AppInfo::kBuildVersionKey), "42");
  EXPECT_EQ(info.value(AppInfo::kCatalogURLKey), std::nullopt);
  EXPECT_EQ(info.value(AppInfo::kCatalogPublicKeyKey), std::nullopt);
}

TEST(AppInfo, MainCarriesTheConfiguredVersionAndBuild) {
  // The version comes from the project's three-part version; the build number defaults to 1.
  const AppInfo& info = AppInfo::main();
  const auto version = info.value(AppInfo::kShortVersionKey);
  ASSERT_TRUE(version);
  EXPECT_EQ(std::count(version->begin(), version->end(), '.'), 2) << *version;
  EXPECT_TRUE(info.value(AppInfo::kBuildVersionKey));
  // Both calls give the same address, so main() hands out a single instance.
  EXPECT_EQ(&info, &AppInfo::main());
}

}  // namespace
}  // namespace orvelo
