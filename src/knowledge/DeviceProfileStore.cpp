#include "knowledge/DeviceProfileStore.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "foundation/Files.h"
#include "foundation/Logger.h"
#include "foundation/Resources.h"
#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

const Logger& profileStoreLogger() {
  static const Logger log("DeviceProfileStore");
  return log;
}


// The JSON files directly in `folder`, hidden ones skipped, by file name in code-point order.
// Entries are not tested for being files: a folder named like a profile fails when it is read,
// and is recorded then. A folder that cannot be listed contributes nothing.
std::vector<std::filesystem::path> profileFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return found;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (ascii::lowercased(it->path().extension().string()) != ".json") continue;
    found.push_back(it->path());
  }
  // std::string compares as unsigned bytes, and UTF-8 byte order is code-point order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });
  return found;
}

// How specific a fitting matcher is: (names the product, names a digest, number of usages named).
using Score = std::tuple<int, int, int>;

Score scoreOf(const DeviceProfileV2::Matcher& m) {
  return {m.pid ? 1 : 0, m.descriptorHash ? 1 : 0, (m.usagePage ? 1 : 0) + (m.usage ? 1 : 0)};
}

bool usageFits(const std::optional<std::string>& named, const std::optional<std::uint32_t>& observed) {
  if (!named) return true;
  const auto value = DeviceProfileV2::Matcher::parseHex(*named);
  if (!value || *value < 0 || *value > 0xFFFFFFFFLL) return false;
  return observed && static_cast<std::int64_t>(*observed) == *value;
}

}  // namespace

DeviceProfileStore::DeviceProfileStore(std::filesystem::path userDirectory,
                                       std::optional<std::filesystem::path> bundledDirectory)
    : userDirectory_(std::move(userDirectory)), bundledDirectory_(std::move(bundledDirectory)) {
  reload();
}

DeviceProfileStore& DeviceProfileStore::shared() {
  // A function-local static is initialised exactly once, also under concurrent first use.
  static DeviceProfileStore store(userOverrideDir(), builtInDirectory(resources::kDeviceProfilesFolder));
  return store;
}

const std::filesystem::path& DeviceProfileStore::userOverrideDir() {
  static const std::filesystem::path directory = files::userProfilesDirectory();
  return directory;
}

void DeviceProfileStore::reload() {
  std::vector<std::filesystem::path> paths = profileFiles(userDirectory_);
  if (bundledDirectory_) {
    auto builtIn = profileFiles(*bundledDirectory_);
    paths.insert(paths.end(), builtIn.begin(), builtIn.end());
  }

  std::vector<DeviceProfileV2> accepted;
  std::vector<LoadFailure> failures;
  std::set<std::string> seenIDs;
  const auto skip = [&](const std::filesystem::path& file, LoadError error) {
    profileStoreLogger().notice("Skipped device profile {}: {} {} {}", priv(file.string()), pub(error.domain), error.code,
                    priv(error.description));
    failures.push_back(LoadFailure{file, std::move(error)});
  };

  for (const auto& file : paths) {
    const auto bytes = files::readFileCapped(file, kMaxProfileBytes);
    if (!bytes) {
      skip(file, LoadError{"Files", static_cast<std::int64_t>(bytes.error().kind), bytes.error().message});
      continue;
    }
    auto profile = DeviceProfileV2::decode(std::span<const std::uint8_t>(*bytes));
    if (!profile) {
      skip(file, LoadError{"DeviceProfileV2", 0, profile.error().text()});
      continue;
    }
    if (profile->schemaVersion != 2) {
      skip(file, LoadError{"DeviceProfileStore", 1, "unsupported schemaVersion " + std::to_string(profile->schemaVersion)});
      continue;
    }
    // The first profile of an id wins; later ones are dropped without a record.
    if (!seenIDs.insert(profile->id).second) continue;
    accepted.push_back(std::move(*profile));
  }

  profiles_ = std::move(accepted);
  loadErrors_ = std::move(failures);
  profileStoreLogger().info("Loaded {} device profiles, skipped {} files", profiles_.size(), loadErrors_.size());
}

bool DeviceProfileStore::matches(const DeviceProfileV2::Matcher& matcher, std::int64_t vendorID, std::int64_t productID,
                                 const MatchContext& context) {
  const auto vid = DeviceProfileV2::Matcher::parseHex(matcher.vid);
  if (!vid || *vid != vendorID) return false;

  if (matcher.pid) {
    const auto pid = DeviceProfileV2::Matcher::parseHex(*matcher.pid);
    if (!pid || *pid != productID) return false;
  }

  if (matcher.descriptorHash) {
    std::string_view digest = *matcher.descriptorHash;
    if (digest.starts_with("sha256:")) digest.remove_prefix(7);
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), ascii::isHexDigit)) return false;
    // The context's digest is only lower-cased: the device layer supplies it bare.
    if (!context.descriptorHash || ascii::lowercased(digest) != ascii::lowercased(*context.descriptorHash)) return false;
  }

  return usageFits(matcher.usagePage, context.usagePage) && usageFits(matcher.usage, context.usage);
}

std::optional<DeviceProfileV2> DeviceProfileStore::find(std::int64_t vendorID, std::int64_t productID,
                                                        const MatchContext& context) const {
  const DeviceProfileV2* best = nullptr;
  std::optional<Score> bestScore;
  for (const auto& profile : profiles_) {
    for (const auto& matcher : profile.matchers) {
      if (!matches(matcher, vendorID, productID, context)) continue;
      const Score score = scoreOf(matcher);
      // Strictly greater only: among equally specific matches the earlier profile stays.
      if (!bestScore || score > *bestScore) {
        best = &profile;
        bestScore = score;
      }
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string DeviceProfileStore::displayName(std::int64_t vendorID, std::int64_t productID) const {
  if (const auto profile = find(vendorID, productID, MatchContext{})) return profile->name;
  return "USB Touchscreen (VID " + ascii::upperHex(vendorID) + ")";
}

std::optional<std::filesystem::path> DeviceProfileStore::builtInDirectory(std::string_view name) {
  // The application's resource roots in their fixed order (test override, installed data folder,
  // unpacked build, source tree); the first existing entry of this name wins.
  return resources::resourceDirectory(name);
}

}  // namespace orvelo
