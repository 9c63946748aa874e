// The window list of an X11 session, read from a private Xvfb on which the test is every client
// and, where it matters, the window manager too.

#include "platform/linux/X11WindowList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvelo {
namespace {

using testing::XvfbServer;

// The test's own connection: applications' windows and their properties, and the stacking list
// a window manager would keep.
class Clients {
 public:
  explicit Clients(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~Clients() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ready() const { return display_ != nullptr; }
  Window root() const { return DefaultRootWindow(display_); }

  struct Options {
    Window parent = 0;  // 0: the root
    std::optional<unsigned long> pid{};
    unsigned int border = 0;
    bool overrideRedirect = false;
    bool mapped = true;
    bool inputOnly = false;
  };
  Window open(int x, int y, unsigned int width, unsigned int height, Options options) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = options.overrideRedirect ? True : False;
    const Window window = XCreateWindow(display_, options.parent != 0 ? options.parent : root(), x, y, width, height,
                                        options.inputOnly ? 0 : options.border, options.inputOnly ? 0 : CopyFromParent,
                                        options.inputOnly ? InputOnly : InputOutput, CopyFromParent,
                                        CWOverrideRedirect, &attributes);
    if (options.pid) setCardinal(window, "_NET_WM_PID", *options.pid);
    if (options.mapped) XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }
  void setCardinal(Window window, const char* property, unsigned long value) {
    XChangeProperty(display_, window, atom(property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
  }
  void setTypes(Window window, const std::vector<const char*>& types) {
    std::vector<long> atoms;
    for (const char* type : types) atoms.push_back(static_cast<long>(atom(type)));
    XChangeProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(display_, False);
  }
  // As a window manager announces its clients, bottom to top.
  void setStacking(const std::vector<Window>& bottomToTop, Atom type = XA_WINDOW) {
    std::vector<long> items(bottomToTop.begin(), bottomToTop.end());
    XChangeProperty(display_, root(), atom("_NET_CLIENT_LIST_STACKING"), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
    XSync(display_, False);
  }
  void raise(Window window) {
    XRaiseWindow(display_, window);
    XSync(display_, False);
  }
  void destroy(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
};

Accessibility::Window listed(Window number, std::int32_t pid, Rect bounds, std::int64_t layer = 0, double alpha = 1) {
  return {static_cast<std::int64_t>(number), pid, bounds, layer, alpha};
}

class X11WindowListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::program()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    auto started = XvfbServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    clients_ = std::make_unique<Clients>(server_->displayName());
    ASSERT_TRUE(clients_->ready());
    auto list = X11WindowList::connect(server_->displayName(), [this] {
      return Point{originX_.load(), originY_.load()};
    });
    ASSERT_TRUE(list.has_value()) << list.error();
    list_ = std::move(*list);
  }

  std::vector<Accessibility::Window> windows() const {
    auto windows = list_->onScreenWindows();
    EXPECT_TRUE(windows.has_value());
    return windows.value_or(std::vector<Accessibility::Window>{});
  }

  std::atomic<double> originX_ = 0;
  std::atomic<double> originY_ = 0;
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<Clients> clients_;
  std::shared_ptr<X11WindowList> list_;
};

TEST_F(X11WindowListTest, WithoutAWindowManagerListsTheRootsOnScreenChildrenFrontToBack) {
  EXPECT_EQ(windows(), std::vector<Accessibility::Window>{});
  const Window back = clients_->open(10, 20, 300, 200, {.pid = 101});
  const Window bordered = clients_->open(50, 60, 100, 80, {.pid = 102, .border = 3});
  const Window front = clients_->open(0, 0, 40, 30, {.pid = 103});
  const Window translucent = clients_->open(5, 5, 20, 20, {.pid = 104});
  clients_->setCardinal(translucent, "_NET_WM_WINDOW_OPACITY", 0x7FFFFFFF);
  // Not on screen, or without an owner that can be named: left out.
  clients_->open(0, 0, 50, 50, {.pid = 105, .mapped = false});
  clients_->open(0, 0, 50, 50, {.pid = 106, .inputOnly = true});
  clients_->open(0, 0, 50, 50, {});
  clients_->open(0, 0, 50, 50, {.pid = 0x80000000UL});
  const Window clear = clients_->open(0, 0, 50, 50, {.pid = 107});
  clients_->setCardinal(clear, "_NET_WM_WINDOW_OPACITY", 0);
  // A child of a listed window is part of it, not a window of its own.
  clients_->open(1, 1, 5, 5, {.parent = back, .pid = 108});
  clients_->raise(front);

  const auto found = windows();
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], listed(front, 103, Rect(0, 0, 40, 30)));
  EXPECT_EQ(found[1].number, static_cast<std::int64_t>(translucent));
  EXPECT_NEAR(found[1].alpha, 0.5, 1e-6);
  EXPECT_EQ(found[2], listed(bordered, 102, Rect(53, 63, 100, 80)));  // the inside area, past the border
  EXPECT_EQ(found[3], listed(back, 101, Rect(10, 20, 300, 200)));

  // Bounds are global event coordinates: root pixels less the primary output's root origin,
  // as it stands when the list is read.
  originX_ = 100;
  originY_ = -50;
  const auto shifted = windows();
  ASSERT_EQ(shifted.size(), 4u);
  EXPECT_EQ(shifted[3].bounds, Rect(-90, 70, 300, 200));
}

TEST_F(X11WindowListTest, DesktopWindowsAndMenusSitOnTheirOwnLevels) {
  struct Case {
    const char* what;
    std::vector<const char*> types;
    std::int64_t layer;
  };
  const std::vector<Case> cases{
      {"desktop", {"_NET_WM_WINDOW_TYPE_DESKTOP"}, NullAccessibility::kDesktopIconLevel},
      {"pop-up menu", {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, NullAccessibility::kPopUpMenuLevel},
      {"drop-down menu", {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}, NullAccessibility::kPopUpMenuLevel},
      {"another desktop's type first", {"_ORVELO_TEST_OWN_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
       NullAccessibility::kPopUpMenuLevel},
      {"dialog", {"_NET_WM_WINDOW_TYPE_DIALOG"}, 0},
      {"normal before menu", {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_POPUP_MENU"}, 0},
      {"torn-off menu", {"_NET_WM_WINDOW_TYPE_MENU"}, 0},
  };
  std::int32_t pid = 200;
  for (const auto& c : cases) {
    const Window window = clients_->open(0, 0, 10, 10, {.pid = static_cast<unsigned long>(++pid)});
    clients_->setTypes(window, c.types);
    const auto found = windows();
    ASSERT_FALSE(found.empty()) << c.what;
    EXPECT_EQ(found.front().number, static_cast<std::int64_t>(window)) << c.what;
    EXPECT_EQ(found.front().layer, c.layer) << c.what;
  }
}

TEST_F(X11WindowListTest, UnderAWindowManagerFollowsItsStackingListAndFindsClientsInTheirFrames) {
  // Frames as a reparenting window manager makes them: no owner of their own, the client inside
  // below a title bar.
  const Window lowerFrame = clients_->open(100, 100, 408, 328, {});
  const Window lower = clients_->open(4, 24, 400, 300, {.parent = lowerFrame, .pid = 301});
  const Window upperFrame = clients_->open(300, 200, 208, 128, {});
  const Window upper = clients_->open(4, 24, 200, 100, {.parent = upperFrame, .pid = 302});
  const Window iconifiedFrame = clients_->open(0, 0, 58, 58, {.mapped = false});
  const Window iconified = clients_->open(4, 24, 50, 30, {.parent = iconifiedFrame, .pid = 303});
  // A client the manager still lists but that is gone by the time it is read.
  const Window vanished = clients_->open(0, 0, 20, 20, {.pid = 304});
  clients_->destroy(vanished);
  // A menu that no window manager lists, over everything.
  const Window menu = clients_->open(320, 250, 120, 90, {.pid = 302, .overrideRedirect = true});
  clients_->setTypes(menu, {"_NET_WM_WINDOW_TYPE_POPUP_MENU"});
  // The server stacks the lower frame on top; the manager's list says otherwise, and holds.
  clients_->raise(lowerFrame);
  clients_->setStacking({lower, iconified, vanished, upper});

  EXPECT_EQ(windows(), (std::vector<Accessibility::Window>{
                           listed(menu, 302, Rect(320, 250, 120, 90), NullAccessibility::kPopUpMenuLevel),
                           listed(upper, 302, Rect(304, 224, 200, 100)),
                           listed(lower, 301, Rect(104, 124, 400, 300)),
                       }));

  // A list the manager wrote with the wrong type is unreadable, not a desktop without windows.
  clients_->setStacking({lower, upper}, XA_CARDINAL);
  EXPECT_EQ(list_->onScreenWindows(), std::nullopt);
}

TEST_F(X11WindowListTest, ALostServerGivesNoList) {
  clients_->open(0, 0, 10, 10, {.pid = 1});
  ASSERT_EQ(windows().size(), 1u);
  clients_.reset();
  server_->stop();
  EXPECT_EQ(list_->onScreenWindows(), std::nullopt);
  EXPECT_EQ(list_->onScreenWindows(), std::nullopt);
}

TEST(X11WindowList, WithoutADisplayThereIsNoList) {
  const auto list = X11WindowList::connect(std::string("/nonexistent:0"), {});
  ASSERT_FALSE(list.has_value());
  EXPECT_NE(list.error().find("/nonexistent:0"), std::string::npos);
}

}  // namespace
}  // namespace orvelo
