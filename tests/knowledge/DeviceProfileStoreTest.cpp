#include "knowledge/DeviceProfileStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "knowledge/DeviceProfile.h"

namespace orvelo {
namespace {

namespace fs = std::filesystem;
using MatchContext = DeviceProfileStore::MatchContext;

const std::string kDigest = "87df6efb4b401cb20bea0dba6823e44f65181d943b4216f521a33f276a30f186";

// A fresh folder per test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "profile-store-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A profile document with one matcher given as JSON text.
std::string profile(const std::string& id, const std::string& name, const std::string& matchers,
                    const std::string& extra = "", int schemaVersion = 2) {
  return "{\"schemaVersion\": " + std::to_string(schemaVersion) + ", \"id\": \"" + id + "\", \"name\": \"" + name +
         "\", \"matchers\": [" + matchers + "]" + extra + "}";
}

std::vector<std::string> ids(const DeviceProfileStore& store) {
  std::vector<std::string> out;
  for (const auto& p : store.profiles()) out.push_back(p.id);
  return out;
}

std::vector<std::string> failedNames(const DeviceProfileStore& store) {
  std::vector<std::string> out;
  for (const auto& f : store.loadErrors()) out.push_back(f.url.filename().string());
  return out;
}

class DeviceProfileStoreTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  fs::path user() const { return scratch.path() / "user"; }
  fs::path builtIn() const { return scratch.path() / "builtin"; }
  DeviceProfileStore load() const { return DeviceProfileStore(user(), builtIn()); }
};

TEST_F(DeviceProfileStoreTest, MissingFoldersGiveAnEmptyStore) {
  const auto store = load();
  EXPECT_TRUE(store.profiles().empty());
  EXPECT_TRUE(store.loadErrors().empty());
  EXPECT_EQ(store.find(0x27C0, 0x0859), std::nullopt);
  EXPECT_EQ(DeviceProfileStore(user(), std::nullopt).profiles().size(), 0u);
}

TEST_F(DeviceProfileStoreTest, UserProfilesLoadFirstAndTheFirstOfAnIdWins) {
  writeFile(builtIn() / "panel.json", profile("panel", "Built-in Panel", R"({"vid": "0x27C0", "pid": "0x0859"})"));
  writeFile(builtIn() / "other.json", profile("other", "Built-in Other", R"({"vid": "0x1"})"));
  writeFile(user() / "b-panel.json", profile("panel", "User Panel B", R"({"vid": "0x27C0", "pid": "0x0859"})"));
  writeFile(user() / "a-panel.json", profile("panel", "User Panel A", R"({"vid": "0x27C0", "pid": "0x0859"})"));
  writeFile(user() / "extra.json", profile("extra", "User Extra", R"({"vid": "0x2"})"));

  const auto store = load();
  EXPECT_EQ(ids(store), (std::vector<std::string>{"panel", "extra", "other"}));
  EXPECT_EQ(store.profiles().front().name, "User Panel A");
  EXPECT_TRUE(store.loadErrors().empty()) << "a dropped duplicate leaves no trace";
  EXPECT_EQ(store.displayName(0x27C0, 0x0859), "User Panel A");
}

TEST_F(DeviceProfileStoreTest, BadFilesAreRecordedAndSkippedWithoutStoppingTheLoad) {
  writeFile(user() / "1-old.json", profile("old", "Old", R"({"vid": "0x1"})", "", 1));
  writeFile(user() / "2-broken.json", "{\"schemaVersion\": 2,");
  writeFile(user() / "3-wrong-type.json", profile("typed", "Typed", R"({"vid": 4660})"));
  fs::create_directories(user() / "4-folder.json");
  writeFile(user() / "5-huge.json", std::string(DeviceProfileStore::kMaxProfileBytes + 1, ' '));
  writeFile(user() / "6-good.json", profile("good", "Good", R"({"vid": "0x1234"})"));

  const auto store = load();
  EXPECT_EQ(ids(store), (std::vector<std::string>{"good"}));
  EXPECT_EQ(failedNames(store),
            (std::vector<std::string>{"1-old.json", "2-broken.json", "3-wrong-type.json", "4-folder.json", "5-huge.json"}));
  EXPECT_EQ(store.loadErrors()[0].error, (DeviceProfileStore::LoadError{"DeviceProfileStore", 1, "unsupported schemaVersion 1"}));
  EXPECT_EQ(store.loadErrors()[2].error.domain, "DeviceProfileV2");
  EXPECT_NE(store.loadErrors()[2].error.description.find("matchers[0].vid"), std::string::npos);
  EXPECT_EQ(store.loadErrors()[3].error.domain, "Files");
  EXPECT_EQ(store.loadErrors()[4].error.code, static_cast<std::int64_t>(files::FileErrorKind::tooLarge));
}

TEST_F(DeviceProfileStoreTest, ListsOnlyVisibleJsonFilesDirectlyInTheFolderInCodePointOrder) {
  writeFile(user() / "b.JSON", profile("upper-ext", "Upper", R"({"vid": "0x1"})"));
  writeFile(user() / "a.json", profile("lower-b", "Lower", R"({"vid": "0x1"})"));
  writeFile(user() / "B.json", profile("capital-b", "Capital", R"({"vid": "0x1"})"));
  writeFile(user() / ".hidden.json", profile("hidden", "Hidden", R"({"vid": "0x1"})"));
  writeFile(user() / "nested" / "inner.json", profile("nested", "Nested", R"({"vid": "0x1"})"));
  writeFile(user() / "backup.json.bak", profile("backup", "Backup", R"({"vid": "0x1"})"));
  writeFile(user() / "notes.txt", "not a profile");

  const auto store = load();
  EXPECT_EQ(ids(store), (std::vector<std::string>{"capital-b", "lower-b", "upper-ext"}));
  EXPECT_TRUE(store.loadErrors().empty());
}

TEST_F(DeviceProfileStoreTest, ReloadReplacesProfilesAndErrorsTogether) {
  writeFile(user() / "a.json", "not json");
  auto store = load();
  ASSERT_EQ(store.loadErrors().size(), 1u);
  writeFile(user() / "a.json", profile("a", "A", R"({"vid": "0x1"})"));
  store.reload();
  EXPECT_EQ(ids(store), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(store.loadErrors().empty());
}

TEST_F(DeviceProfileStoreTest, FindPrefersTheMostSpecificMatcherThenLoadOrder) {
  writeFile(user() / "a-vendor.json", profile("vendor-only", "Vendor only", R"({"vid": "0x27C0"})"));
  writeFile(user() / "b-digest.json",
            profile("digest", "Digest", R"({"vid": "0x27C0", "descriptorHash": ")" + kDigest + R"(", "usagePage": "0xD", "usage": "0x4"})"));
  writeFile(user() / "c-usage.json", profile("usage", "Usage", R"({"vid": "0x27C0", "usagePage": "0x0D"})"));
  writeFile(builtIn() / "a-product.json", profile("product", "Product", R"({"vid": "0x27C0", "pid": "0x859"})"));
  writeFile(builtIn() / "b-product-again.json", profile("product-again", "Product again", R"({"vid": "0x27C0", "pid": "0x0859"})"));
  const auto store = load();

  const MatchContext full{kDigest, 0x0D, 0x04};
  struct Case {
    std::int64_t pid;
    MatchContext context;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {0x0859, {}, "product"},            // product beats vendor-only, earlier of two equal products
      {0x0859, full, "product"},          // product beats digest with both usages
      {0x0001, full, "digest"},           // digest beats usage page
      {0x0001, {std::nullopt, 0x0D, std::nullopt}, "usage"},
      {0x0001, {}, "vendor-only"},
  };
  for (const auto& c : cases) {
    const auto found = store.find(0x27C0, c.pid, c.context);
    ASSERT_TRUE(found) << "pid " << c.pid;
    EXPECT_EQ(found->id, c.expected) << "pid " << c.pid;
  }
  EXPECT_EQ(store.find(0x27C1, 0x0859, full), std::nullopt);
}

TEST(DeviceProfileStoreMatches, MatcherTable) {
  using Matcher = DeviceProfileV2::Matcher;
  std::string upper = kDigest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    Matcher matcher;
    MatchContext context;
    bool expected;
  };
  const std::vector<Case> cases{
      {"vendor only", {.vid = "27c0"}, {}, true},
      {"other vendor", {.vid = "0x27C1"}, {}, false},
      {"vendor not a number", {.vid = "0x27C0 "}, {}, false},
      {"product fits", {.vid = "0x27C0", .pid = "0x0859"}, {}, true},
      {"product differs", {.vid = "0x27C0", .pid = "0x085A"}, {}, false},
      {"product not a number", {.vid = "0x27C0", .pid = "any"}, {}, false},
      {"usage page fits", {.vid = "0x27C0", .usagePage = "0x0D"}, {std::nullopt, 13, std::nullopt}, true},
      {"usage page unknown", {.vid = "0x27C0", .usagePage = "0x0D"}, {}, false},
      {"usage beyond 32 bits", {.vid = "0x27C0", .usage = "0x100000004"}, {std::nullopt, std::nullopt, 4}, false},
      {"negative usage", {.vid = "0x27C0", .usage = "-4"}, {std::nullopt, std::nullopt, 4}, false},
      {"usage at 32-bit maximum", {.vid = "0x27C0", .usage = "0xFFFFFFFF"}, {std::nullopt, std::nullopt, 0xFFFFFFFFu}, true},
      {"context facts the matcher does not name", {.vid = "0x27C0"}, {kDigest, 13, 4}, true},
      {"prefixed upper-case digest", {.vid = "0x27C0", .descriptorHash = "sha256:" + upper}, {kDigest, std::nullopt, std::nullopt}, true},
      {"digest of 63 digits", {.vid = "0x27C0", .descriptorHash = kDigest.substr(1)}, {kDigest.substr(1), std::nullopt, std::nullopt}, false},
      {"digest without context", {.vid = "0x27C0", .descriptorHash = kDigest}, {}, false},
      {"prefix is not removed from the context", {.vid = "0x27C0", .descriptorHash = kDigest}, {"sha256:" + kDigest, std::nullopt, std::nullopt}, false},
      {"upper-case prefix is not a prefix", {.vid = "0x27C0", .descriptorHash = "SHA256:" + kDigest}, {kDigest, std::nullopt, std::nullopt}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceProfileStore::matches(c.matcher, 0x27C0, 0x0859, c.context), c.expected) << c.what;
  }
  EXPECT_FALSE(DeviceProfileStore::matches({.vid = "-1"}, -2, 0, {}));
}

TEST_F(DeviceProfileStoreTest, DisplayNameFallsBackToTheVendorID) {
  writeFile(user() / "p.json", profile("p", "Panel Touch 15", R"({"vid": "0x27C0", "pid": "0x0859"})"));
  writeFile(user() / "u.json", profile("u", "Usage Only", R"({"vid": "0x0EEF", "usagePage": "0x0D"})"));
  const auto store = load();
  EXPECT_EQ(store.displayName(0x27C0, 0x0859), "Panel Touch 15");
  EXPECT_EQ(store.displayName(0x27C0, 0x0001), "USB Touchscreen (VID 27C0)");
  EXPECT_EQ(store.displayName(0x0EEF, 0x0001), "USB Touchscreen (VID EEF)") << "no context: usage matchers do not fit";
}

TEST_F(DeviceProfileStoreTest, OlderViewCarriesTheFirstActivationReport) {
  writeFile(user() / "a.json",
            profile("a", "With activation", R"({"vid": "0x0EEF", "pid": "0x0002"}, {"vid": "0x27C0", "pid": "0x0859"})",
                    R"(, "quirks": {"featureReportActivation": [{"reportID": 68, "bytes": "02 zz 00"}, {"reportID": 2, "bytes": "03"}]})"));
  writeFile(user() / "b.json", profile("b", "Without", R"({"vid": "0x1111"})", R"(, "quirks": {"featureReportActivation": []})"));
  writeFile(user() / "c.json",
            profile("c", "Wide report", R"({"vid": "0x2222"})", R"(, "quirks": {"featureReportActivation": [{"reportID": 300, "bytes": "02"}]})"));
  const auto store = load();

  EXPECT_EQ(DeviceProfile::find(store, 0x27C0, 0x0859),
            (DeviceProfile{0x27C0, 0x0859, "With activation", std::vector<std::uint8_t>{0x44, 0x02, 0x00}}));
  EXPECT_EQ(DeviceProfile::find(store, 0x1111, 0x5), (DeviceProfile{0x1111, std::nullopt, "Without", std::nullopt}));
  EXPECT_EQ(DeviceProfile::find(store, 0x2222, 0x5)->activationReport, std::nullopt);
  EXPECT_EQ(DeviceProfile::find(store, 0x3333, 0x5), std::nullopt);
}

TEST(DeviceProfileStoreBuiltIn, ShippedProfilesAllLoad) {
  const auto folder = DeviceProfileStore::builtInDirectory("DeviceProfiles");
  ASSERT_TRUE(folder);
  const DeviceProfileStore store(fs::path("/nonexistent-user-profiles"), folder);
  for (const auto& failure : store.loadErrors()) ADD_FAILURE() << failure.url << ": " << failure.error.description;
  ASSERT_FALSE(store.profiles().empty());
  std::set<std::string> seen;
  for (const auto& p : store.profiles()) {
    EXPECT_TRUE(seen.insert(p.id).second) << "duplicate id " << p.id;
    EXPECT_FALSE(p.matchers.empty()) << p.id;
    for (const auto& m : p.matchers) EXPECT_TRUE(DeviceProfileV2::Matcher::parseHex(m.vid)) << p.id;
  }
  EXPECT_EQ(store.displayName(0x27C0, 0x0859), "WCH-based USB Touchscreen");
}

}  // namespace
}  // namespace orvelo
