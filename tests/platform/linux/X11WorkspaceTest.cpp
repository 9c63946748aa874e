/*
 * Runs X11Workspace against a private Xvfb, where a second connection, Desktop, plays both a
 * window manager and an application. Desktop creates windows carrying WM_CLASS, _NET_WM_PID and
 * _NET_WM_NAME, and marks one active by writing the root's _NET_ACTIVE_WINDOW. The workspace turns
 * that into activation callbacks, which run only when the test pumps the PollingMainQueue. Other
 * tests use a display name that cannot connect, to check what still works without one. A
 * shell-script opener records the arguments that openURL passes to it.
 */
#include "platform/linux/X11Workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/PollingMainQueue.h"
#include "support/TemporaryFolder.h"
#include "support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvelo {
namespace {

using testing::PollingMainQueue;
using testing::TemporaryFolder;
using testing::XvfbServer;

// The test's own connection, acting as a window manager and an application.
class Desktop {
 public:
  explicit Desktop(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~Desktop() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ready() const { return display_ != nullptr; }

  // The window is never mapped, because only its properties matter. wmClass may hold NULs, so its
  // full byte size is written.
  Window openWindow(const std::string& wmClass, long pid, const std::string& name) {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(display_, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wmClass.data()), static_cast<int>(wmClass.size()));
    // The pid is a long because Xlib expects format-32 data as one C long per item.
    XChangeProperty(display_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(display_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    // The sync makes sure the properties are on the server before the window can be activated.
    XSync(display_, False);
    return window;
  }

  void activate(Window window) {
    long value = static_cast<long>(window);
    XChangeProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
  }

  // A property of the root window that has nothing to do with activation.
  void touchOtherRootProperty() {
    long value = 1;
    XChangeProperty(display_, DefaultRootWindow(display_), atom("_ORVELO_TEST"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
};

class X11WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::program()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    auto started = XvfbServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    // The workspace connects first and must report a display. Only then does the test's own
    // Desktop connection open.
    workspace_ = X11Workspace::create(queue_, {.displayName = server_->displayName()});
    ASSERT_TRUE(workspace_->hasDisplay());
    desktop_ = std::make_unique<Desktop>(server_->displayName());
    ASSERT_TRUE(desktop_->ready());
  }

  std::shared_ptr<PollingMainQueue> queue_ = std::make_shared<PollingMainQueue>();
  std::unique_ptr<XvfbServer> server_;
  std::shared_ptr<X11Workspace> workspace_;
  std::unique_ptr<Desktop> desktop_;
};

TEST_F(X11WorkspaceTest, AnnouncesActivationAndAnswersTheActiveWindowsApplication) {
  // No _NET_ACTIVE_WINDOW has been set yet, so there is no frontmost application at all, not even
  // an empty one.
  EXPECT_EQ(workspace_->frontmostApplication(), std::nullopt);
  int activations = 0;
  auto subscription = workspace_->subscribeApplicationActivation([&] { ++activations; });

  // The application name comes from the class half of WM_CLASS ("OrveloMail"), not from the
  // instance ("mail").
  const Window window = desktop_->openWindow(std::string("mail\0OrveloMail\0", 16), 4321, "Inbox \xE2\x80\x94 Mail");
  desktop_->touchOtherRootProperty();
  desktop_->activate(window);
  ASSERT_TRUE(queue_->pumpUntil([&] { return activations > 0; }));
  // The unrelated change was sent before the activation and is handled in order. A callback for it
  // would therefore already have made the count 2.
  EXPECT_EQ(activations, 1);  // the unrelated property announced nothing
  EXPECT_EQ(workspace_->frontmostApplication(),
            (Workspace::Application{"OrveloMail", 4321, "Inbox \xE2\x80\x94 Mail"}));

  // A window without any of the facts is still in front, with each fact missing.
  const Window bare = desktop_->openWindow("", 0, "");
  desktop_->activate(bare);
  ASSERT_TRUE(queue_->pumpUntil([&] { return activations > 1; }));
  EXPECT_EQ(workspace_->frontmostApplication(), (Workspace::Application{}));

  // After the subscription ends nothing reaches its handler, while another one still hears.
  subscription.reset();
  int witnessed = 0;
  // The witness shows that the next activation has been processed. After that, an unchanged count
  // of 2 proves the ended subscription heard nothing.
  const auto witness = workspace_->subscribeApplicationActivation([&] { ++witnessed; });
  desktop_->activate(window);
  ASSERT_TRUE(queue_->pumpUntil([&] { return witnessed > 0; }));
  EXPECT_EQ(activations, 2);
}

TEST(X11Workspace, WithoutADisplayNothingIsInFrontAndNothingIsStarted) {
  const auto queue = std::make_shared<PollingMainQueue>();
  const auto workspace = X11Workspace::create(queue, {.displayName = std::string("/nonexistent:0")});
  EXPECT_FALSE(workspace->hasDisplay());
  EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
  EXPECT_FALSE(workspace->launch("/usr/bin/open", {"-a", "Mission Control"}));
  EXPECT_FALSE(workspace->openApplication("/Applications/Mission Control.app"));
  // fileExists checks the local file system and does not need the display.
  EXPECT_TRUE(workspace->fileExists("/"));
  EXPECT_FALSE(workspace->fileExists("/System/Applications/Mission Control.app"));
  // Sleep and wake without a bus: subscribing works, nothing is ever announced.
  auto sleep = workspace->subscribeWillSleep([] { FAIL(); });
  EXPECT_TRUE(sleep.isActive());
}

TEST(X11Workspace, OpensOnlyHttpsUrlsAsOneArgumentOfTheOpener) {
  TemporaryFolder folder;
  const auto opener = folder / "opener";
  const auto record = folder / "arguments";
  // The script writes the argument count and then each argument to a partial file, and then moves
  // that file to the record path. The record therefore appears only once it is complete.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << (folder / "partial").string() << "\nmv "
                        << (folder / "partial").string() << " " << record.string() << "\n";
  ::chmod(opener.c_str(), 0755);
  const auto queue = std::make_shared<PollingMainQueue>();
  const auto workspace =
      X11Workspace::create(queue, {.displayName = std::string("/nonexistent:0"), .urlOpener = opener.string()});

  // Plain http, file, javascript and an https URL without an authority are all refused before any
  // process starts.
  for (const char* refused : {"http://example.org/", "file:///etc/passwd", "javascript:alert(1)", "https:relative"}) {
    EXPECT_FALSE(workspace->openURL(*Url::parse(refused))) << refused;
  }
  EXPECT_FALSE(std::filesystem::exists(record));

  // Shell syntax in the query would run if the URL passed through a shell. The expected "1"
  // followed by the exact URL shows it arrives as one untouched argument.
  const std::string url = "https://example.org/help?a=1&b=$(id);c";
  ASSERT_TRUE(workspace->openURL(*Url::parse(url)));
  // The opener runs in the background. The test pumps the queue until the record file appears.
  ASSERT_TRUE(queue->pumpUntil([&] { return std::filesystem::exists(record); }));
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1\n" + url + "\n");

  const auto missing =
      X11Workspace::create(queue, {.displayName = std::string("/nonexistent:0"), .urlOpener = (folder / "none").string()});
  // When the opener path does not exist, openURL reports failure instead of success.
  EXPECT_FALSE(missing->openURL(*Url::parse(url)));
}

}  // namespace
}  // namespace orvelo
