/*
 * Checks the XDG autostart login item against a temporary config folder. Registering writes a
 * desktop entry under the folder's autostart directory, status() reads that entry back through
 * parseAutostartEntry, and unregistering removes it. Only an intact entry that starts this program
 * counts as enabled. Program paths that an Exec value cannot hold are refused before any file is
 * written. parseAutostartEntry is also fed malformed text and must return a message that names the
 * line or key at fault.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Status = LoginItemService::Status;

// Creates the parent folders first, so a test can place an entry, or a file that blocks a folder,
// before the item has made anything. Binary mode keeps CRLF bytes exactly as given.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the whole file byte for byte. A missing file gives an empty string, because the failed
// stream yields no characters.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(XdgAutostartLoginItem, RegistersUnderTheConfigHomeAndReadsEveryOddPathBack) {
  testing::TemporaryFolder folder;
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().string());
  // Each path must survive the round trip as exactly one argument. The set covers spaces, quotes,
  // backticks, dollar signs, backslashes, percent signs, an apostrophe, non-ASCII UTF-8, and
  // folder names that look like Exec field codes.
  const std::vector<std::string> programs = {
      "/usr/bin/orvelo-driver",
      "/opt/My Apps/Orvelo Driver/orvelo",
      R"(/home/a"b/`x`/$HOME/back\slash/100%/it's)",
      "/home/zoë/Программы/タッチ/orvelo",
      "/tmp/%f %U/orvelo",
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program);
    XdgAutostartLoginItem item(std::nullopt, program);
    // The entry file name does not depend on the program, so every iteration reuses one file. Each
    // iteration must therefore remove it again, or the notRegistered check on the next line fails.
    EXPECT_EQ(item.entryPath(), folder / "autostart" / "com.orvelo.driver.desktop");
    EXPECT_EQ(item.status(), Status::notRegistered);
    ASSERT_TRUE(item.registerItem().has_value());
    EXPECT_EQ(item.status(), Status::enabled);
    const auto entry = parseAutostartEntry(readText(item.entryPath()));
    ASSERT_TRUE(entry.has_value()) << entry.error().message;
    // Comparing with a one-element vector proves that quoting and escaping were undone, and that
    // the path was not split at its spaces.
    EXPECT_EQ(entry->exec, std::vector<std::string>{program});
    // Another build of the driver elsewhere does not count as ours.
    EXPECT_EQ(XdgAutostartLoginItem(std::nullopt, "/elsewhere/orvelo").status(), Status::notRegistered);
    ASSERT_TRUE(item.unregisterItem().has_value());
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
    EXPECT_EQ(item.status(), Status::notRegistered);
    // Nothing to remove is no failure.
    EXPECT_TRUE(item.unregisterItem().has_value());
  }
  XdgAutostartLoginItem item(std::nullopt, "/usr/bin/orvelo-driver");
  ASSERT_TRUE(item.registerItem().has_value());
  // Even a path with no special characters is written quoted, on an Exec line of its own.
  EXPECT_NE(readText(item.entryPath()).find("\nExec=\"/usr/bin/orvelo-driver\"\n"), std::string::npos);
  // The written entry must not be writable by other users.
  EXPECT_EQ(std::filesystem::status(item.entryPath()).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);
}

TEST(XdgAutostartLoginItem, RefusesPathsAnEntryCannotHoldAndWritesNothing) {
  testing::TemporaryFolder folder;
  // A newline would let the path add lines of its own to the entry. Tab, bell and NUL are control
  // characters, 0xFF is not UTF-8, and the last two are not absolute paths. The NUL case uses an
  // explicit length of 10 so the string keeps the NUL byte and the x after it, which a plain
  // literal would cut off.
  const std::vector<std::string> programs = {
      "/tmp/evil\nHidden=false\nExec=/bin/sh",
      "/tmp/tab\there",
      "/tmp/bell\a",
      std::string("/tmp/nul\0x", 10),
      "/tmp/not-utf8-\xFF",
      "relative/orvelo",
      "",
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program);
    // Here the config folder is passed directly instead of through XDG_CONFIG_HOME.
    XdgAutostartLoginItem item(folder.path(), program);
    const auto result = item.registerItem();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().localizedDescription.find("cannot start this application"), std::string::npos);
    // A refused path must leave no file at all, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
  }
}

TEST(XdgAutostartLoginItem, OnlyAnIntactEntryOfOursCountsAsEnabled) {
  testing::TemporaryFolder folder;
  const std::string program = "/usr/bin/orvelo-driver";
  XdgAutostartLoginItem item(folder.path(), program);
  struct Case {
    const char* name;
    std::string text;
    Status expected;
  };
  // The hand-written case shows that status() accepts comments, CRLF, spaces around the equals
  // sign, localized keys and other groups. It also accepts extra arguments after the program, and
  // it ignores the Exec key of the other group. Hidden=true, a Type other than Application, a
  // missing or malformed Exec, and a file over kMaxEntryBytes all read as not registered.
  const std::vector<Case> cases = {
      {"ours", *makeAutostartEntry(program), Status::enabled},
      {"ours, with comments, CRLF and other groups",
       "# written by hand\r\n[Desktop Entry]\r\nType = Application\r\nName[de]=Orvelo\r\nExec=" + program +
           " --quiet\r\nHidden=false\r\n\r\n[Desktop Action Quit]\r\nExec=/bin/true\r\n",
       Status::enabled},
      {"switched off by the desktop", *makeAutostartEntry(program) + "Hidden=true\n", Status::notRegistered},
      {"another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n", Status::notRegistered},
      {"not an application", "[Desktop Entry]\nType=Link\nExec=" + program + "\n", Status::notRegistered},
      {"no Exec", "[Desktop Entry]\nType=Application\n", Status::notRegistered},
      {"malformed", "[Desktop Entry]\nType=Application\nExec=\"" + program + "\n", Status::notRegistered},
      {"oversized", *makeAutostartEntry(program) + "#" + std::string(XdgAutostartLoginItem::kMaxEntryBytes, 'x') + "\n",
       Status::notRegistered},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Every case overwrites the same entry file in place.
    writeText(item.entryPath(), test.text);
    EXPECT_EQ(item.status(), test.expected);
  }
  std::filesystem::remove(item.entryPath());
  // A directory where the entry file belongs is reported as not registered rather than as a
  // failure.
  std::filesystem::create_directory(item.entryPath());
  EXPECT_EQ(item.status(), Status::notRegistered);
}

TEST(XdgAutostartLoginItem, AFailedWriteSaysWhereAndLeavesNoEntry) {
  testing::TemporaryFolder folder;
  XdgAutostartLoginItem item(folder.path(), "/usr/bin/orvelo-driver");
  // A file where the autostart folder belongs: no folder can be made there, not even by root.
  writeText(folder / "autostart", "in the way");
  const auto result = item.registerItem();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().localizedDescription.find("autostart"), std::string::npos);
  EXPECT_EQ(item.status(), Status::notRegistered);
  EXPECT_FALSE(item.unregisterItem().has_value());
}

TEST(AutostartEntry, RejectsMalformedEntriesNamingTheFault) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"key before a group", "Exec=/bin/x\n[Desktop Entry]\n", "line 1: a key outside any group"},
      {"key twice", "[Desktop Entry]\nExec=/a\nExec=/b\n", "line 3: the key Exec appears twice"},
      {"group twice", "[Desktop Entry]\n[Desktop Entry]\n", "line 2: a group named twice"},
      {"bad header", "[Desktop Entry\n", "line 1: a malformed group header"},
      {"not a key", "[Desktop Entry]\nExec\n", "line 2: neither a key nor a group"},
      {"invalid key", "[Desktop Entry]\nEx ec=/a\n", "line 2: an invalid key"},
      {"control character", "[Desktop Entry]\nExec=/a\x01\n", "line 2: a control character"},
      {"no desktop group", "[Other]\nExec=/a\n", "no [Desktop Entry] group"},
      {"not UTF-8", "[Desktop Entry]\nName=\xC0\xAF\n", "the entry is not UTF-8 text"},
      {"unterminated quote", "[Desktop Entry]\nExec=\"/a b\n", "Exec: an unterminated quote"},
      {"quote inside a bare argument", "[Desktop Entry]\nExec=/a\"b\"\n", "Exec: a quote inside an unquoted argument"},
      {"text after a quote", "[Desktop Entry]\nExec=\"/a\"b\n", "Exec: text right after a closing quote"},
      {"unknown quoted escape", "[Desktop Entry]\nExec=\"/a\\\\qb\"\n", "Exec: an unknown escape inside a quoted argument"},
      {"unknown string escape", "[Desktop Entry]\nExec=/a\\q\n", "Exec: an unknown escape sequence"},
      {"trailing percent", "[Desktop Entry]\nExec=/a%\n", "Exec: a percent sign ends the value"},
      {"empty Exec", "[Desktop Entry]\nExec=  \n", "Exec: no program"},
      {"Hidden not boolean", "[Desktop Entry]\nHidden=yes\n", "Hidden: not true or false"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto entry = parseAutostartEntry(test.text);
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error().message, test.message);
  }
}

TEST(AutostartEntry, SplitsExecIntoArgumentsWithEscapesUndone) {
  const auto entry = parseAutostartEntry(
      "[Desktop Entry]\nExec=\"/opt/a b/x\" \"--name=q\\\\\"t\" %% %U\\s100%%\nHidden=true\n");
  ASSERT_TRUE(entry.has_value()) << entry.error().message;
  EXPECT_EQ(entry->exec, (std::vector<std::string>{"/opt/a b/x", "--name=q\"t", "%", "%U", "100%"}));
  EXPECT_TRUE(entry->hidden);
  // An entry with no Type key leaves type empty instead of filling in a default.
  EXPECT_EQ(entry->type, std::nullopt);
}

}  // namespace
}  // namespace orvelo
