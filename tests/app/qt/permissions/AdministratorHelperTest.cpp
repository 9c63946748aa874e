// "Apply as Administrator…" over fake pkexec programs on a search path of the test's own: the
// button only where pkexec and the helper are both installed, and each way a run ends said as
// what happened (a refused or dismissed password prompt, no way to ask for one, the helper's own
// failure, success).

#include "app/qt/permissions/AdministratorHelper.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/permissions/PermissionHelpWidgets.h"
#include "app/qt/QtWindowSystem.h"
#include "app/UiRefresh.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/UdevAccessRules.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

namespace fs = std::filesystem;

void writeProgram(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

// A search path with a fake pkexec, and a program folder with a fake helper that writes the
// arguments it was given to a file, one a line.
struct FakeInstall {
  testing::TemporaryFolder folder;
  fs::path bin = folder / "bin";
  fs::path program = folder / "program";
  fs::path received = folder / "received";

  void pkexec(const std::string& body) { writeProgram(bin / "pkexec", body); }
  void helper(const std::string& body) {
    writeProgram(program / "orvelo-udev-helper",
                 "for argument in \"$@\"; do echo \"$argument\" >> '" + received.string() + "'; done\n" + body);
  }
  AdministratorHelperPlaces places() const { return {.searchPath = "/nonexistent:" + bin.string(), .programFolder = program}; }
  std::vector<std::string> receivedArguments() const {
    std::vector<std::string> lines;
    std::ifstream in(received);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Runs one Apply and waits on the event loop for its report.
std::optional<std::string> applyOnce(const PermissionHelpPresenter::Apply& apply, std::vector<std::string> arguments) {
  bool reported = false;
  std::optional<std::string> failure;
  apply(std::move(arguments), [&](std::optional<std::string> outcome) {
    EXPECT_FALSE(reported) << "reported twice";
    reported = true;
    failure = std::move(outcome);
  });
  EXPECT_TRUE(testing::spinUntil([&] { return reported; }));
  return failure;
}

TEST(AdministratorHelper, EachWayARunEndsIsSaidAsWhatHappened) {
  const std::string noAgent = "Error executing command as another user: No authentication agent found.";
  struct Case {
    const char* name;
    std::string pkexec;
    std::string helper;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases{
      {"installed", "exec \"$@\"", "exit 0", std::nullopt},
      {"prompt dismissed or password refused", "exit 126", "exit 0",
       "no administrator allowed it (the password was refused or not given)"},
      {"no authentication agent", "echo '" + noAgent + "' >&2; exit 127", "exit 0",
       "the system could not ask for an administrator\u2019s password (" + noAgent + ")"},
      {"could not ask, no reason given", "exit 127", "exit 0",
       "the system could not ask for an administrator\u2019s password"},
      {"the helper failed", "exec \"$@\"",
       "echo 'orvelo-udev-helper: cannot create x.tmp:' >&2; printf 'Read-only file system\\n\\033[2J' >&2; exit 1",
       "orvelo-udev-helper: cannot create x.tmp: Read-only file system [2J"},
      {"the helper failed silently", "exec \"$@\"", "exit 3", "the helper ended with status 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstall install;
    install.pkexec(c.pkexec);
    install.helper(c.helper);
    const auto apply = administratorHelper(install.places());
    ASSERT_TRUE(apply);
    EXPECT_EQ(applyOnce(apply, {"touchscreen", "0003", "04f3", "2494", "00"}), c.failure);
    if (c.pkexec.starts_with("exec")) {
      EXPECT_EQ(install.receivedArguments(), (std::vector<std::string>{"touchscreen", "0003", "04f3", "2494", "00"}));
    }
  }
}

TEST(AdministratorHelper, AReasonWithoutEndIsCutToItsLastWords) {
  FakeInstall install;
  // Far more than is kept, then the reason.
  install.pkexec("i=0; while [ $i -lt 2000 ]; do printf 'noise noise noise noise ' >&2; i=$((i+1)); done; "
                 "echo 'polkit is unreachable' >&2; exit 127");
  install.helper("exit 0");
  const auto failure = applyOnce(administratorHelper(install.places()), {"uinput"});
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->ends_with("noise polkit is unreachable)")) << *failure;
  EXPECT_LT(failure->size(), 400u) << *failure;
}

TEST(AdministratorHelper, TheButtonShowsOnlyWherePkexecAndTheHelperAreInstalled) {
  struct Case {
    const char* name;
    bool pkexec;
    bool helper;
    std::optional<std::string> searchPath;  // none: the fake install's
    bool button;
  };
  const Case cases[] = {
      {"both installed", true, true, std::nullopt, true},
      {"no pkexec on the search path", false, true, std::nullopt, false},
      {"no helper beside the program", true, false, std::nullopt, false},
      {"no folder to search but the current one", true, true, "::", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstall install;
    if (c.pkexec) install.pkexec("exit 0");
    if (c.helper) install.helper("exit 0");
    auto places = install.places();
    if (c.searchPath) places.searchPath = *c.searchPath;
    // The process's own PATH leads to a pkexec too: only the places given may count.
    const testing::ScopedEnvironment path("PATH", install.bin.string());
    const auto apply = administratorHelper(places);
    EXPECT_EQ(static_cast<bool>(apply), c.button);

    // As the window shows it.
    auto queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
    auto windows = std::make_shared<QtWindowSystem>(std::make_shared<UiRefresh>(queue));
    auto presenter = std::make_shared<PermissionHelpPresenter>(
        windows, queue,
        PermissionHelpPresenter::Environment{
            .read = [] { return AccessHelpState{{uinputRuleHelp()}}; },
            .apply = apply,
        });
    presenter->present();
    testing::deliverPending();
    PermissionHelpWidget* content = nullptr;
    // By type, not findChild: the widget has no meta-object of its own.
    for (auto* child : QtWindowSystem::widgetOf(presenter->window().get())->findChildren<QWidget*>()) {
      if (auto* help = dynamic_cast<PermissionHelpWidget*>(child)) content = help;
    }
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->applyButtons().size(), c.button ? 1u : 0u);
    presenter->window()->close();
  }
}

}  // namespace
}  // namespace orvelo
