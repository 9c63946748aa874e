#pragma once
// Scripted accessibility worlds for the surface collector: a document viewer's page, a push button
// in an editor's document, and the file browser's icon view, list view and desktop, each in its
// own application with its window on the window list, on a fake clock, and context menus opened
// over them. A world holds one surface; the `seed` of each touches its leaf element. The desktop window watch runs on an inline queue
// with timers the test fires itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/DesktopTouchSurfaceWatch.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"

namespace orvelo::testing {

// Repeating timers of the desktop watch that fire only when the test says so.
class ManualWatchTimers {
 public:
  DesktopTouchSurfaceWatch::StartTimer starter() {
    return [shared = shared_](double interval, std::function<void()> fire) -> std::unique_ptr<DesktopTouchSurfaceWatch::Timer> {
      auto slot = std::make_shared<Slot>(Slot{interval, std::move(fire), true});
      shared->slots.push_back(slot);
      return std::make_unique<Timer>(std::move(slot));
    };
  }
  // Timers started so far, stopped ones included.
  std::size_t started() const { return shared_->slots.size(); }
  bool running() const {
    for (const auto& slot : shared_->slots) {
      if (slot->running) return true;
    }
    return false;
  }
  // The interval the last timer was started with, seconds.
  double lastInterval() const { return shared_->slots.empty() ? 0 : shared_->slots.back()->interval; }
  // One tick of every running timer.
  void fire() {
    const auto slots = shared_->slots;
    for (const auto& slot : slots) {
      if (!slot->running) continue;
      const auto fire = slot->fire;
      fire();
    }
  }

 private:
  struct Slot {
    double interval = 0;
    std::function<void()> fire;
    bool running = false;
  };
  struct Shared {
    std::vector<std::shared_ptr<Slot>> slots;
  };
  class Timer final : public DesktopTouchSurfaceWatch::Timer {
   public:
    explicit Timer(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    ~Timer() override { slot_->running = false; }

   private:
    std::shared_ptr<Slot> slot_;
  };

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

struct SurfaceWorld {
  using Node = SimAccessibility::NodeID;

  static constexpr std::int32_t kFinderPID = 210;
  static constexpr std::int32_t kPreviewPID = 220;
  static constexpr std::int32_t kEditorPID = 230;
  static constexpr double kStart = 100.0;
  static constexpr const char* kSystemBuild = "26A428";

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kStart);
  std::shared_ptr<SimAccessibility> ax = std::make_shared<SimAccessibility>(clock);
  std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>(mainQueue);
  ManualWatchTimers timers;
  std::shared_ptr<DesktopTouchSurfaceWatch> desktopWatch = std::make_shared<DesktopTouchSurfaceWatch>(
      std::make_shared<InlineSerialQueue>(std::string(DesktopTouchSurfaceWatch::kQueueLabel)),
      [ax = ax] { return AXTouchSurfaceCollector::visibleWindows(*ax); }, timers.starter());
  Rect display{0, 0, 1440, 900};
  std::vector<Accessibility::Window> windows;
  std::optional<Node> window;  // the window of the application being built

  AXTouchSurfaceCollector::Environment environment() const {
    AXAccess access(ax, clock);
    return AXTouchSurfaceCollector::Environment{
        .isTrusted = [ax = ax] { return ax->isTrusted(); },
        .applicationVersion =
            [ax = ax, workspace = workspace](const TouchSurfaceApplication& application) {
              return AXTouchSurfaceCollector::applicationVersion(*workspace, *ax, application);
            },
        .windowsAt = [ax = ax](Point point) { return AXTouchSurfaceCollector::windowsAt(*ax, point); },
        .hitAt =
            [access](Point point, double deadline, std::span<const TouchSurfaceWindow> windows) {
              return AXTouchSurfaceCollector::hitAt(access, point, deadline, windows);
            },
        .access = access,
        .systemBuild = kSystemBuild,
        .mainQueue = mainQueue,
        .desktopWatch = desktopWatch,
    };
  }

  // An element of `pid` under `parent` with a role, an optional subrole and an optional frame.
  // Elements made after a window (until the next application) name it as their "AXWindow".
  Node node(std::int32_t pid, std::optional<Node> parent, const std::string& role,
            std::optional<std::string> subrole = std::nullopt, std::optional<Rect> frame = std::nullopt) {
    const Node added = ax->add(pid, parent);
    ax->setRole(added, role, std::move(subrole));
    if (frame) ax->setFrame(added, *frame);
    if (role == "AXWindow") {
      window = added;
    } else if (window) {
      ax->setWindow(added, *window);
    }
    return added;
  }
  Node application(std::int32_t pid, const std::string& shortVersion, const std::string& build) {
    ax->setApplicationVersion(pid, Accessibility::ApplicationVersion{shortVersion, build});
    window.reset();
    return ax->addApplication(pid);
  }
  void listWindow(std::int64_t number, std::int32_t pid, Rect bounds, std::int64_t layer = 0) {
    windows.push_back(Accessibility::Window{number, pid, bounds, layer, 1});
    ax->setWindows(windows);
  }

  static TouchSurfaceProbeSeed seedFor(std::string id, std::int32_t pid, Point position, Rect display) {
    TouchSurfaceProbeSeed seed;
    seed.application = TouchSurfaceApplication{std::move(id), pid, std::nullopt};
    seed.targetBounds = display;
    seed.position = position;
    return seed;
  }

  // The document viewer's page: text in a page body in the shared document container.
  struct Document {
    Node app, window, split, scroll, container, page, body, text;
    Rect windowFrame{100, 100, 800, 600};
    TouchSurfaceProbeSeed seed;
  };
  Document document() {
    Document d;
    const std::int32_t pid = kPreviewPID;
    d.app = application(pid, "11.0", "1147");
    d.window = node(pid, d.app, "AXWindow", std::nullopt, d.windowFrame);
    d.split = node(pid, d.window, "AXSplitGroup");
    d.scroll = node(pid, d.split, "AXScrollArea", std::nullopt, Rect(100, 150, 800, 550));
    d.container = node(pid, d.scroll, "AXGroup", "AXSharedDocumentContainer", Rect(100, 150, 800, 550));
    d.page = node(pid, d.container, "AXPage", std::nullopt, Rect(150, 160, 700, 530));
    d.body = node(pid, d.page, "AXGroup", "AXUnknown", Rect(160, 170, 680, 500));
    d.text = node(pid, d.body, "AXStaticText", std::nullopt, Rect(300, 300, 200, 20));
    listWindow(41, pid, d.windowFrame);
    d.seed = seedFor("com.apple.Preview", pid, Point{350, 310}, display);
    return d;
  }

  // A push button inside an editor's document scroll area.
  struct Button {
    Node app, window, scroll, button;
    Rect windowFrame{200, 100, 600, 500};
    TouchSurfaceProbeSeed seed;
  };
  Button buttonInDocument() {
    Button b;
    const std::int32_t pid = kEditorPID;
    b.app = application(pid, "3.1", "310");
    b.window = node(pid, b.app, "AXWindow", std::nullopt, b.windowFrame);
    b.scroll = node(pid, b.window, "AXScrollArea", std::nullopt, Rect(200, 150, 600, 450));
    b.button = node(pid, b.scroll, "AXButton", std::nullopt, Rect(400, 300, 80, 24));
    listWindow(52, pid, b.windowFrame);
    b.seed = seedFor("org.example.editor", pid, Point{420, 310}, display);
    return b;
  }

  // The file browser's window: the four roles every view sits in.
  struct BrowserWindow {
    Node app, window, outerSplit, innerSplit, scroll;
    Rect windowFrame{0, 50, 1000, 700};
  };
  BrowserWindow browserWindow() {
    BrowserWindow w;
    const std::int32_t pid = kFinderPID;
    w.app = application(pid, "27.0", "1865");
    w.window = node(pid, w.app, "AXWindow", std::nullopt, w.windowFrame);
    w.outerSplit = node(pid, w.window, "AXSplitGroup");
    w.innerSplit = node(pid, w.outerSplit, "AXSplitGroup");
    w.scroll = node(pid, w.innerSplit, "AXScrollArea", std::nullopt, Rect(200, 100, 800, 650));
    listWindow(63, pid, w.windowFrame);
    return w;
  }

  // An icon (group with image and name) in the icon view.
  struct IconView {
    BrowserWindow browser;
    Node collection, section, icon, image, name;
    TouchSurfaceProbeSeed seed;
  };
  IconView finderIconView() {
    IconView v;
    const std::int32_t pid = kFinderPID;
    v.browser = browserWindow();
    v.collection = node(pid, v.browser.scroll, "AXList", "AXCollectionList", Rect(200, 100, 800, 650));
    v.section = node(pid, v.collection, "AXList", "AXSectionList", Rect(200, 100, 800, 300));
    v.icon = node(pid, v.section, "AXGroup", std::nullopt, Rect(300, 150, 100, 100));
    v.image = node(pid, v.icon, "AXImage", std::nullopt, Rect(310, 160, 80, 60));
    v.name = node(pid, v.icon, "AXStaticText", std::nullopt, Rect(300, 225, 100, 20));
    v.seed = seedFor("com.apple.finder", pid, Point{350, 190}, display);
    return v;
  }

  // A file's row (name text in its cell) in the list view.
  struct ListView {
    BrowserWindow browser;
    Node outline, row, cell, text, secondRow, secondCell, secondText;
    TouchSurfaceProbeSeed seed;
  };
  ListView finderListView() {
    ListView v;
    const std::int32_t pid = kFinderPID;
    v.browser = browserWindow();
    v.outline = node(pid, v.browser.scroll, "AXOutline", std::nullopt, Rect(200, 100, 800, 650));
    v.secondRow = node(pid, v.outline, "AXRow", std::nullopt, Rect(200, 220, 800, 20));
    v.secondCell = node(pid, v.secondRow, "AXCell", std::nullopt, Rect(200, 220, 300, 20));
    v.secondText = node(pid, v.secondCell, "AXStaticText", std::nullopt, Rect(220, 220, 200, 20));
    v.row = node(pid, v.outline, "AXRow", std::nullopt, Rect(200, 200, 800, 20));
    v.cell = node(pid, v.row, "AXCell", std::nullopt, Rect(200, 200, 300, 20));
    v.text = node(pid, v.cell, "AXStaticText", std::nullopt, Rect(220, 200, 200, 20));
    v.seed = seedFor("com.apple.finder", pid, Point{250, 210}, display);
    return v;
  }

  // An icon on the desktop: the application's scroll area over the whole display, and the
  // desktop-icon window on the window list.
  struct Desktop {
    Node app, scroll, icon, image;
    TouchSurfaceProbeSeed seed;
  };
  Desktop finderDesktop() {
    Desktop d;
    const std::int32_t pid = kFinderPID;
    d.app = application(pid, "27.0", "1865");
    d.scroll = node(pid, d.app, "AXScrollArea", std::nullopt, display);
    d.icon = node(pid, d.scroll, "AXGroup", std::nullopt, Rect(1300, 40, 100, 100));
    d.image = node(pid, d.icon, "AXImage", std::nullopt, Rect(1310, 50, 80, 60));
    listWindow(7, pid, display, SimAccessibility::kDesktopIconLevel);
    d.seed = seedFor("com.apple.finder", pid, Point{1350, 80}, display);
    return d;
  }

  // A context menu of `pid` open at `at`: hit tests there find its deepest element, `depth`
  // parents below the menu (0: the menu itself), and nothing of it anywhere else. With
  // `cancellable` the menu offers "AXCancel", which closes it (every element of it is gone).
  struct ContextMenu {
    Node menu;
    Node hitElement;
  };
  ContextMenu contextMenu(std::int32_t pid, Point at, std::size_t depth = 1, bool cancellable = true) {
    std::vector<Node> nodes{ax->add(pid)};
    ax->setRole(nodes.front(), "AXMenu");
    for (std::size_t level = 0; level < depth; ++level) {
      nodes.push_back(ax->add(pid, nodes.back()));
      ax->setRole(nodes.back(), level + 1 == depth ? "AXMenuItem" : "AXGroup");
    }
    ax->setFrame(nodes.back(), Rect(at.x - 1, at.y - 1, 2, 2));
    ax->addAction(nodes.front(), "AXShowMenu");
    if (cancellable) {
      ax->addAction(nodes.front(), "AXCancel", [weak = std::weak_ptr<SimAccessibility>(ax), nodes] {
        if (const auto world = weak.lock()) {
          for (const Node node : nodes) world->destroy(node);
        }
      });
    }
    return ContextMenu{nodes.front(), nodes.back()};
  }

  TouchInteractionRequest collect(const TouchSurfaceProbeSeed& seed, bool checkingSelection = false) const {
    return collect(seed, checkingSelection, environment());
  }
  TouchInteractionRequest collect(const TouchSurfaceProbeSeed& seed, bool checkingSelection,
                                  const AXTouchSurfaceCollector::Environment& environment) const {
    const double started = clock->uptime();
    return AXTouchSurfaceCollector::collectOnce(seed, checkingSelection, environment, started,
                                                started + AXTouchSurfaceCollector::kCollectionBudget);
  }
};

}  // namespace orvelo::testing
