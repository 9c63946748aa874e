/*
 * Tests LoginItemManager over a real autostart item in a temporary folder and over a simulated
 * login-item service. setEnabled changes the registration, and status() and errorMessage() are
 * observable values read with get() or subscribe. After each attempt, failed or not, the status is
 * read again from the service. A failure stores a message starting "Launch at Login couldn’t be
 * changed." and logs an error whose detail shows as <private>.
 */
#include "app/LoginItemManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/sim/SimLoginItemService.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Status = LoginItemService::Status;

TEST(LoginItemManager, AFailedChangeKeepsTheMessageAndTheDesktopsRealStatus) {
  testing::TemporaryFolder folder;
  auto item = std::make_shared<XdgAutostartLoginItem>(folder.path(), "/usr/bin/orvelo-driver");
  LoginItemManager manager(item);
  EXPECT_EQ(manager.status().get(), Status::notRegistered);

  // A plain file where the autostart folder should go makes folder creation fail.
  std::ofstream(folder / "autostart") << "a file where the folder belongs";
  CaptureLogSink logs(LogLevel::error);
  manager.setEnabled(true);
  ASSERT_TRUE(manager.errorMessage().get().has_value());
  const auto& message = *manager.errorMessage().get();
  // rfind at position 0 is a prefix check; the rest of the message is filesystem error text, which
  // is not fixed.
  EXPECT_EQ(message.rfind("Launch at Login couldn\u2019t be changed. The autostart folder could not be created: ", 0), 0u)
      << message;
  EXPECT_EQ(manager.status().get(), Status::notRegistered);
  EXPECT_TRUE(logs.contains("Login item toggle failed: <private>", "LoginItem"));

  // The next attempt starts clean and, once it succeeds, leaves no message behind.
  std::filesystem::remove(folder / "autostart");
  // The sentinel lets the handler keep only the first value delivered, which must be nullopt, so
  // the old message is cleared as the new attempt begins.
  std::optional<std::string> seenAtStart = "unset";
  const auto firstWrite = manager.errorMessage().subscribe([&](const auto& value) {
    if (seenAtStart == std::optional<std::string>("unset")) seenAtStart = value;
  });
  manager.setEnabled(true);
  EXPECT_EQ(seenAtStart, std::nullopt);
  EXPECT_EQ(manager.errorMessage().get(), std::nullopt);
  EXPECT_EQ(manager.status().get(), Status::enabled);

  manager.setEnabled(false);
  EXPECT_EQ(manager.status().get(), Status::notRegistered);
}

TEST(LoginItemManager, StatusIsReadAgainAfterEveryAttempt) {
  auto service = std::make_shared<SimLoginItemService>();
  LoginItemManager manager(service);
  // A registration the desktop holds back shows as waiting for approval, not as enabled.
  service->setHoldsForApproval(true);
  manager.setEnabled(true);
  EXPECT_EQ(manager.status().get(), Status::requiresApproval);

  // Someone approved it meanwhile: a failed unregister still shows the fresh reading.
  service->setStatus(Status::enabled);
  // Only the next call fails, with this text appended after the fixed prefix.
  service->failNext("The desktop refused.");
  manager.setEnabled(false);
  EXPECT_EQ(manager.errorMessage().get(), "Launch at Login couldn\u2019t be changed. The desktop refused.");
  EXPECT_EQ(manager.status().get(), Status::enabled);

  // With no service the status reads notFound and an attempt still leaves a message.
  LoginItemManager without(nullptr);
  EXPECT_EQ(without.status().get(), Status::notFound);
  without.setEnabled(true);
  EXPECT_TRUE(without.errorMessage().get().has_value());
}

}  // namespace
}  // namespace orvelo
