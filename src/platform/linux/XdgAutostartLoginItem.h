#pragma once
// Launch at login on a freedesktop session: a desktop entry named after the application in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, ~/.config/autostart by default), which
// the session starts at login.
//
// The entry is written whole and atomically, its Exec line quoted by the desktop entry rules so
// every path the desktop can hold reads back as exactly that path; a path with a line break or
// another control character (or one that is not UTF-8) cannot be held and is refused. Status is
// read back from the file, capped in size, and is `enabled` only for an entry of ours: a valid
// application entry whose program is this executable and that is not Hidden (the desktop's way
// of switching an autostart entry off). Any other file under our name counts as not registered,
// and registering replaces it.
//
// Main thread only; every call reads the file afresh.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "ports/LoginItemService.h"

namespace orvelo {

// What the login item reads of a desktop entry's [Desktop Entry] group.
struct AutostartEntry {
  std::optional<std::string> type;
  // The Exec value split into its arguments, quoting and escapes undone; none without Exec.
  std::optional<std::vector<std::string>> exec;
  bool hidden = false;
  friend bool operator==(const AutostartEntry&, const AutostartEntry&) = default;
};

struct AutostartEntryError {
  std::string message;  // names the line or the key and what was wrong with it
  friend bool operator==(const AutostartEntryError&, const AutostartEntryError&) = default;
};

// Parses desktop entry text. The whole file must be well formed (UTF-8, every line a comment,
// a group header or a key=value pair inside a group, no key or group twice) and hold a
// [Desktop Entry] group; Exec must quote and escape correctly and Hidden must be a boolean.
Expected<AutostartEntry, AutostartEntryError> parseAutostartEntry(std::string_view text);

// The entry that starts `program` (an absolute path) at login; refused for a path the entry
// cannot hold.
Expected<std::string, AutostartEntryError> makeAutostartEntry(std::string_view program);

class XdgAutostartLoginItem final : public LoginItemService {
 public:
  static constexpr std::string_view kEntryFileName = "com.orvelo.driver.desktop";
  // Entries of ours are a few hundred bytes; anything past this is not ours and is not read.
  static constexpr std::size_t kMaxEntryBytes = 64 * 1024;

  // `configHome`: the folder holding "autostart" (none: files::configHome() at each call).
  // `executable`: the program the entry starts (none: this process's own executable).
  explicit XdgAutostartLoginItem(std::optional<std::filesystem::path> configHome = std::nullopt,
                                 std::optional<std::filesystem::path> executable = std::nullopt);

  std::filesystem::path entryPath() const;

  Status status() const override;
  Expected<void, Error> registerItem() override;
  Expected<void, Error> unregisterItem() override;

 private:
  std::optional<std::filesystem::path> configHome_;
  std::optional<std::filesystem::path> executable_;
};

}  // namespace orvelo
