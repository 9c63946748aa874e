/*
 * Tests resource lookup across an ordered list of root folders. resourceDirectory returns the
 * first root that holds a name, and that folder shadows the same name in later roots. resourceFile
 * then looks only inside that folder. Names that are empty, absolute or climb out of a root are
 * refused. searchRoots uses the override variable alone when it is set, and otherwise three roots
 * derived from the executable and the source tree.
 */
#include "foundation/Resources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TemporaryFolder.h"

namespace orvelo::resources {
namespace {

using orvelo::testing::ScopedEnvironment;
using orvelo::testing::TemporaryFolder;

// Creates the parent folders and writes "{}" so that the file exists with content.
void touch(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "{}";
}

TEST(Resources, FirstRootHoldingTheNameWinsAndShadowsLaterRoots) {
  TemporaryFolder folder;
  const std::vector<std::filesystem::path> roots{folder / "installed", folder / "source"};
  touch(folder / "source" / "Compatibility" / "catalog.json");
  touch(folder / "source" / "DeviceProfiles" / "a.json");
  touch(folder / "installed" / "DeviceProfiles" / "b.json");
  // A plain file under the name counts as found: the lookup is an existence test.
  touch(folder / "installed" / "Plain");

  // Only the source root holds Compatibility, so the later root is chosen.
  EXPECT_EQ(resourceDirectory(kCompatibilityFolder, roots), folder / "source" / "Compatibility");
  EXPECT_EQ(resourceDirectory(kDeviceProfilesFolder, roots), folder / "installed" / "DeviceProfiles");
  EXPECT_EQ(resourceDirectory("Plain", roots), folder / "installed" / "Plain");
  EXPECT_EQ(resourceDirectory("Missing", roots), std::nullopt);

  EXPECT_EQ(resourceFile(kCompatibilityFolder, "catalog.json", roots),
            folder / "source" / "Compatibility" / "catalog.json");
  EXPECT_EQ(resourceFile(kCompatibilityFolder, "display-models.json", roots), std::nullopt);
  // b.json's folder shadows the source tree's, so a.json is not found.
  EXPECT_EQ(resourceFile(kDeviceProfilesFolder, "a.json", roots), std::nullopt);
}

TEST(Resources, NamesCannotLeaveTheirRoot) {
  TemporaryFolder folder;
  touch(folder / "root" / "Compatibility" / "catalog.json");
  touch(folder / "secret.json");
  const std::vector<std::filesystem::path> roots{folder / "root"};
  // Each name is empty, climbs out with "..", or is absolute, and each must find nothing even
  // where the target exists.
  for (const std::string_view name : {"", "..", "../root", "/etc", "Compatibility/../../secret.json"}) {
    EXPECT_EQ(resourceDirectory(name, roots), std::nullopt) << name;
  }
  EXPECT_EQ(resourceFile(kCompatibilityFolder, "../../secret.json", roots), std::nullopt);
  EXPECT_EQ(resourceFile(kCompatibilityFolder, "/etc/passwd", roots), std::nullopt);
}

TEST(Resources, EnvironmentOverrideIsTheOnlyRootWhenSet) {
  TemporaryFolder folder;
  touch(folder / "Compatibility" / "catalog.json");
  {
    const ScopedEnvironment override(kOverrideVariable, folder.path().string());
    // With the override set, it is the only root.
    EXPECT_EQ(searchRoots(), std::vector<std::filesystem::path>{folder.path()});
    EXPECT_EQ(resourceFile(kCompatibilityFolder, "catalog.json"), folder / "Compatibility" / "catalog.json");
    // Absent from the override folder means absent, whatever the source tree holds.
    EXPECT_EQ(resourceDirectory(kDeviceProfilesFolder), std::nullopt);
  }
  const ScopedEnvironment unset(kOverrideVariable, std::nullopt);
  const auto roots = searchRoots();
  // The executable's folder is read from /proc/self/exe, so this check depends on Linux.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ASSERT_EQ(roots.size(), 3u);
  // Without an override the order is the installed share folder next to the executable's parent,
  // then a resources folder beside the executable, then the source tree.
  EXPECT_EQ(roots[0], (executable.parent_path() / "share" / "orvelo-driver" / "resources").lexically_normal());
  EXPECT_EQ(roots[1], executable / "resources");
  EXPECT_EQ(roots[2], std::filesystem::path(ORVELO_SOURCE_RESOURCES));
}

}  // namespace
}  // namespace orvelo::resources
