#pragma once
// A window system that draws nothing: it records the windows presenters open (spec, content,
// shown or not, activated or not) and lets a test act as the user would: close a window with its
// close button, press Escape in it, move it, answer a dialog. Dialog answers are kept until the
// test gives them, as a real dialog answers later.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/WindowSystem.h"

namespace orvelo::testing {

class FakeWindowHandle final : public WindowHandle, public std::enable_shared_from_this<FakeWindowHandle> {
 public:
  FakeWindowHandle(WindowSpec spec, WindowContent content) : spec(std::move(spec)), content(std::move(content)) {}

  void close() override {
    if (!visible) return;
    const auto keep = shared_from_this();
    willClose_.emit();
    visible = false;
    ++closeCount;
  }
  void orderOut() override { visible = false; }
  void orderOutFor(const std::shared_ptr<WindowHandle>& cover) override {
    visible = false;
    coverWatch_ = {};
    if (!spec.returnsAfterCovers || !cover) return;
    coverWatch_ = cover->onWillClose([weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->show(true);
    });
  }
  void show(bool activate) override {
    coverWatch_ = {};
    visible = true;
    ++showCount;
    lastShowActivated = activate;
  }
  bool isVisible() const override { return visible; }
  bool hasSheet() const override { return sheetOpen; }
  Rect frame() const override { return Rect(spec.origin.value_or(Point{}), spec.contentSize); }
  void setFrameOrigin(Point origin) override { spec.origin = origin; }
  void setContentFrame(Rect content) override {
    spec.origin = content.origin;
    spec.contentSize = content.size;
    ++contentFrameChanges;
  }
  void setContent(WindowContent replacement) override {
    content = std::move(replacement);
    ++contentChanges;
  }
  Subscription onWillClose(std::function<void()> handler) override { return willClose_.subscribe(std::move(handler)); }
  Subscription onMoved(std::function<void(Rect)> handler) override { return moved_.subscribe(std::move(handler)); }
  Subscription onEscape(std::function<void()> handler) override { return escape_.subscribe(std::move(handler)); }

  // The user's close button: the same path as close().
  void userClose() { close(); }
  void pressEscape() const { escape_.emit(); }
  void userMove(Point origin) {
    spec.origin = origin;
    moved_.emit(frame());
  }

  WindowSpec spec;
  WindowContent content;
  bool visible = false;
  bool sheetOpen = false;
  bool lastShowActivated = false;
  int showCount = 0;
  int closeCount = 0;
  int contentChanges = 0;
  int contentFrameChanges = 0;

 private:
  Signal<> willClose_;
  Signal<Rect> moved_;
  Signal<> escape_;
  Subscription coverWatch_;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  std::shared_ptr<WindowHandle> open(WindowSpec spec, WindowContent content) override {
    auto window = std::make_shared<FakeWindowHandle>(std::move(spec), std::move(content));
    opened.push_back(window);
    return window;
  }
  std::vector<WindowScreen> screens() const override { return screenList; }
  double titleBarHeight() const override { return 28; }
  Subscription onScreensChanged(std::function<void()> handler) override {
    return screensChanged_.subscribe(std::move(handler));
  }
  // The desktop's screens change to `screens`.
  void changeScreens(std::vector<WindowScreen> screens) {
    screenList = std::move(screens);
    screensChanged_.emit();
  }
  bool isApplicationActive() const override { return active; }
  void activateApplication() override {
    active = true;
    ++activations;
  }
  std::shared_ptr<WindowHandle> keyWindow() const override { return key; }
  void showAlert(const WindowHandle* window, AlertSpec spec, std::function<void(std::optional<std::size_t>)> done) override {
    alerts.push_back({std::move(spec), std::move(done), window});
  }
  void showSaveDialog(const WindowHandle* window, SaveDialogSpec spec,
                      std::function<void(std::optional<std::filesystem::path>)> done) override {
    saveDialogs.push_back({std::move(spec), std::move(done), window});
  }
  void announce(std::string text) override { announcements.push_back(std::move(text)); }

  // The windows opened, oldest first.
  std::vector<std::shared_ptr<FakeWindowHandle>> opened;
  // The windows with this title.
  std::vector<std::shared_ptr<FakeWindowHandle>> titled(std::string_view title) const {
    std::vector<std::shared_ptr<FakeWindowHandle>> found;
    std::ranges::copy_if(opened, std::back_inserter(found), [title](const auto& window) { return window->spec.title == title; });
    return found;
  }

  struct PendingAlert {
    AlertSpec spec;
    std::function<void(std::optional<std::size_t>)> done;
    const WindowHandle* window = nullptr;  // the window it is a sheet of
  };
  struct PendingSave {
    SaveDialogSpec spec;
    std::function<void(std::optional<std::filesystem::path>)> done;
    const WindowHandle* window = nullptr;  // the window it is a sheet of
  };
  std::vector<PendingAlert> alerts;
  std::vector<PendingSave> saveDialogs;
  std::vector<std::string> announcements;
  std::vector<WindowScreen> screenList;
  bool active = false;
  int activations = 0;
  // What keyWindow() answers.
  std::shared_ptr<WindowHandle> key;

 private:
  Signal<> screensChanged_;
};

}  // namespace orvelo::testing
