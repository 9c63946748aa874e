#pragma once
// Loads device profiles from the user's profile folder and the built-in profile folder, keeps
// the valid ones with the reasons the others were skipped, and answers which profile applies to
// a controller.
//
// Load order: the user folder's files, then the built-in folder's files, each folder in file-name
// order (by code point). Of two profiles with one id the first loaded wins, so a user profile
// replaces a built-in one of the same id. A file that cannot be read or decoded, or that is of
// another schema version, is skipped and recorded in loadErrors(); loading never fails as a whole.
//
// Threading: shared() is created once, safely from any thread; everything else is used on the
// main thread, without locks. The store never creates, writes or watches either folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/DeviceProfileV2.h"

namespace orvelo {

class DeviceProfileStore {
 public:
  // What is known of the controller being matched. All absent: the empty context.
  struct MatchContext {
    std::optional<std::string> descriptorHash;  // SHA-256 of the report descriptor, lower-case hex
    std::optional<std::uint32_t> usagePage;     // primary HID usage page
    std::optional<std::uint32_t> usage;         // primary HID usage
    friend bool operator==(const MatchContext&, const MatchContext&) = default;
  };

  // Why one file was skipped. Reading and decoding failures carry the reader's own wording; the
  // schema-version failure is domain "DeviceProfileStore", code 1.
  struct LoadError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    friend bool operator==(const LoadError&, const LoadError&) = default;
  };

  struct LoadFailure {
    std::filesystem::path url;
    LoadError error;
  };

  // Profiles are a few kilobytes; a file beyond this is refused unread.
  static constexpr std::size_t kMaxProfileBytes = 1024 * 1024;

  // Stores both folders and loads at once.
  DeviceProfileStore(std::filesystem::path userDirectory, std::optional<std::filesystem::path> bundledDirectory);

  // The process's store: the user's profile folder and the built-in "DeviceProfiles" folder,
  // loaded on first use.
  static DeviceProfileStore& shared();

  // Reads both folders again and replaces profiles() and loadErrors() together.
  void reload();

  const std::vector<DeviceProfileV2>& profiles() const { return profiles_; }
  const std::vector<LoadFailure>& loadErrors() const { return loadErrors_; }
  const std::filesystem::path& userDirectory() const { return userDirectory_; }
  const std::optional<std::filesystem::path>& bundledDirectory() const { return bundledDirectory_; }

  // The most specific fitting profile: a matcher naming the product ID outranks one naming a
  // digest, which outranks one naming usages; among equals the profile loaded first wins.
  std::optional<DeviceProfileV2> find(std::int64_t vendorID, std::int64_t productID,
                                      const MatchContext& context = {}) const;

  // Whether one matcher fits the controller. Facts the context carries but the matcher does not
  // name are not tested; a fact the matcher names but the context lacks fails the match.
  static bool matches(const DeviceProfileV2::Matcher& matcher, std::int64_t vendorID, std::int64_t productID,
                      const MatchContext& context);

  // The matched profile's name (matched with the empty context), else
  // "USB Touchscreen (VID <vendor in upper-case hex>)".
  std::string displayName(std::int64_t vendorID, std::int64_t productID) const;

  // The application's built-in resource folder of this name, or nothing when there is none.
  static std::optional<std::filesystem::path> builtInDirectory(std::string_view name);

  // The user's profile folder ("OrveloDriver/profiles" under the user's data folder), fixed for
  // the life of the process.
  static const std::filesystem::path& userOverrideDir();

 private:
  std::vector<DeviceProfileV2> profiles_;
  std::vector<LoadFailure> loadErrors_;
  std::filesystem::path userDirectory_;
  std::optional<std::filesystem::path> bundledDirectory_;
};

}  // namespace orvelo
