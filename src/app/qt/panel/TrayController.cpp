/*
 * Drives the tray icon and the panel it opens, switching between a tray mode and a plain-window
 * mode. start() picks the mode from actions_.trayAvailable or the toolkit, then a parentless timer
 * calls pollTrayHost() at each kTrayPollInterval, and useTray() applies any change: it drops the
 * panel's window and either builds the icon and its menu or destroys them. panelWindow() builds
 * the window lazily, with a kind fixed by usesTray_ at that moment, and showPanel() and
 * togglePanel() both go through it. The icon's picture comes from icon() and trayIconPixmap(), and
 * is redrawn by one status subscription that StatusFeed::of filters down to connection and
 * calibration changes.
 */
#include "app/qt/panel/TrayController.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "coordinator/HIDManager.h"
#include "app/qt/BrandIcon.h"
#include "app/qt/QtText.h"
#include "app/qt/QtWindowSystem.h"
#include "foundation/Logger.h"
#include "foundation/Resources.h"

namespace orvelo {

// Both lambdas hold the manager by shared_ptr, so it lives as long as the feed does; `current`
// returns a reference into the manager's own status rather than a copy.
TrayController::StatusFeed TrayController::StatusFeed::of(std::shared_ptr<HIDManager> manager) {
  return {
      .current = [manager]() -> const CoordinatorStatus& { return manager->status(); },
      .subscribe =
          [manager](std::function<void()> changed) {
            // The callback compares the status before and after a change. `changed` runs only when
            // the connected or calibrating flag differs, so any other change to the status never
            // redraws the icon.
            return manager->subscribeStatus(
                [changed = std::move(changed)](const CoordinatorStatus& before, const CoordinatorStatus& after) {
                  if (before.connection.isConnected != after.connection.isConnected ||
                      before.calibration.active != after.calibration.active) {
                    changed();
                  }
                });
          },
  };
}
namespace {

// Side of the square symbol pixmap in pixels. symbolPixmap lays out its box and lines from it: at
// 22 the box is 16 by 16 with its centre at (11, 11).
constexpr int kTrayIconPixels = 22;

// Hides the panel when its window loses the focus (a click elsewhere), as a tray panel does.
class DeactivationFilter final : public QObject {
 public:
  explicit DeactivationFilter(std::function<void()> deactivated) : deactivated_(std::move(deactivated)) {}
  // The event is passed on to the base filter's answer, so the window still gets its deactivation;
  // this filter only watches.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowDeactivate) deactivated_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> deactivated_;
};

// The glyph in white inside a dark outline: legible on a light panel and on a dark one, whichever
// the tray host draws (a tray tells no palette of its own). Only the alpha of `glyph` counts.
QPixmap outlined(const QPixmap& glyph) {
  // Draws the glyph on a transparent copy, then fills with SourceIn, which keeps each pixel's
  // alpha and replaces its colour, so every opaque pixel of the glyph takes `colour`.
  const auto tinted = [&glyph](const QColor& colour) {
    QPixmap copy(glyph.size());
    copy.fill(Qt::transparent);
    QPainter painter(&copy);
    painter.drawPixmap(0, 0, glyph);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(copy.rect(), colour);
    return copy;
  };
  const QPixmap outline = tinted(QColor(0x20, 0x20, 0x20));
  const QPixmap fill = tinted(Qt::white);
  QPixmap result(glyph.size());
  result.fill(Qt::transparent);
  QPainter painter(&result);
  // The dark copy is stamped at the eight one-pixel offsets around the origin, with the centre
  // skipped. The white copy drawn last at (0, 0) covers the middle, so only a one-pixel dark rim
  // is left. The result keeps the glyph's size, so a rim that falls outside the pixmap is cut off.
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      if (dx != 0 || dy != 0) painter.drawPixmap(dx, dy, outline);
    }
  }
  painter.drawPixmap(0, 0, fill);
  return result;
}

// The named symbols of the icon rule, drawn: this desktop has no shared set of them.
QPixmap symbolPixmap(std::string_view symbol) {
  QPixmap pixmap(kTrayIconPixels, kTrayIconPixels);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink(Qt::white);
  painter.setPen(QPen(ink, 2));
  const QRectF box(3, 3, kTrayIconPixels - 6, kTrayIconPixels - 6);
  if (symbol == "scope") {
    painter.drawEllipse(box);
    // The crosshair runs from pixel 1 to pixel 21, past the circle, which spans 3 to 19.
    painter.drawLine(QPointF(box.center().x(), 1), QPointF(box.center().x(), kTrayIconPixels - 1));
    painter.drawLine(QPointF(1, box.center().y()), QPointF(kTrayIconPixels - 1, box.center().y()));
    return pixmap;
  }
  // "hand.point.right": a pointing finger, filled while connected.
  const bool filled = symbol.ends_with(".fill");
  // A 16-by-6 bar and an 8-by-11 block overlap at (3, 8). simplified() merges them into one
  // outline, so the seam between them is neither stroked nor filled twice.
  QPainterPath finger;
  finger.addRoundedRect(QRectF(3, 8, 16, 6), 3, 3);
  finger.addRoundedRect(QRectF(3, 8, 8, 11), 3, 3);
  if (filled) painter.fillPath(finger.simplified(), ink);
  painter.drawPath(finger.simplified());
  return pixmap;
}

}  // namespace

// A system symbol is drawn by name and then outlined. A template image is loaded from the bundled
// resource, outlined, and drawn at icon.opacity onto a transparent pixmap of the same size.
QPixmap trayIconPixmap(const MenuBarIcon& icon) {
  switch (icon.kind) {
    case MenuBarIcon::Kind::systemSymbol:
      return outlined(symbolPixmap(icon.symbol));
    case MenuBarIcon::Kind::templateImage: {
      const auto file = resources::resourceFile(
          "", std::string(MenuBarIcon::kImageResource) + "." + std::string(MenuBarIcon::kImageExtension));
      // When resourceFile finds no file, the path is empty and the pixmap is null, so `faded` has
      // a null size too.
      QPixmap image(file ? QString::fromStdString(file->string()) : QString());
      QPixmap faded(image.size());
      faded.fill(Qt::transparent);
      QPainter painter(&faded);
      painter.setOpacity(icon.opacity);
      painter.drawPixmap(0, 0, outlined(image));
      return faded;
    }
  }
  // Reached only for a kind outside the switch's cases; the icon is then an empty pixmap.
  return {};
}

namespace {

// The result is computed once per process and cached in a function-local static: it is true only
// when the image file exists and decodes. A file that appears or breaks later is not noticed.
bool menuMarkLoads() {
  static const bool loads = [] {
    const auto file = resources::resourceFile(
        "", std::string(MenuBarIcon::kImageResource) + "." + std::string(MenuBarIcon::kImageExtension));
    return file && !QPixmap(QString::fromStdString(file->string())).isNull();
  }();
  return loads;
}

}  // namespace

TrayController::TrayController(std::shared_ptr<QtWindowSystem> windows, std::shared_ptr<ContentView> panel,
                               StatusFeed status, Actions actions)
    : windows_(std::move(windows)),
      panel_(std::move(panel)),
      status_(std::move(status)),
      actions_(std::move(actions)) {}

// The poll timer is destroyed first, so no pollTrayHost() can run during teardown; the icon is
// hidden before its unique_ptr deletes it.
TrayController::~TrayController() {
  trayPoll_.reset();
  if (tray_) tray_->hide();
}

// Reads the status through the feed at each call; no copy is cached here.
MenuBarIcon TrayController::icon() const {
  const CoordinatorStatus& status = status_.current();
  return menuBarIcon(status.calibration.active, status.connection.isConnected, menuMarkLoads());
}

void TrayController::updateIcon() {
  // Does nothing in window mode, where tray_ is null.
  if (tray_) tray_->setIcon(QIcon(trayIconPixmap(icon())));
}

// Returns the cached handle until useTray() resets it. Tray mode builds a panel-kind window and
// window mode a titled one, chosen from usesTray_ at creation.
const std::shared_ptr<WindowHandle>& TrayController::panelWindow() {
  if (panelWindow_) return panelWindow_;
  WindowSpec spec{.kind = usesTray_ ? WindowSpec::Kind::panel : WindowSpec::Kind::titled,
                  .title = std::string(ContentView::kTitle),
                  .contentSize = {ContentView::kWidth, ContentView::kHeight},
                  .closable = true,
                  .resizable = false,
                  .floating = false,
                  .origin = std::nullopt,
                  // Nothing else would bring an ordinary window back.
                  .returnsAfterCovers = !usesTray_};
  panelWindow_ = windows_->open(std::move(spec), panel_);
  // Runs at each creation here, so a mode switch that rebuilds the window calls panelCreated
  // again.
  if (actions_.panelCreated) actions_.panelCreated(panelWindow_);
  if (usesTray_) {
    // The filter only orders the window out and never destroys it. It captures `this` and is owned
    // by this controller, so it cannot outlive it.
    deactivationFilter_ = std::make_unique<DeactivationFilter>([this] {
      if (panelWindow_) panelWindow_->orderOut();
    });
    QtWindowSystem::widgetOf(panelWindow_.get())->installEventFilter(deactivationFilter_.get());
  } else {
    // In window mode, closing the panel quits. The subscription is held in panelCloseWatch_, so
    // replacing that member ends the watch.
    panelCloseWatch_ = panelWindow_->onWillClose([this] {
      if (actions_.quit) actions_.quit();
    });
  }
  return panelWindow_;
}

void TrayController::start() {
  // An injected trayAvailable takes precedence over the toolkit's own check; pollTrayHost() uses
  // the same rule.
  const bool tray = actions_.trayAvailable ? actions_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
  useTray(tray);
  // useTray() has already set usesTray_, so panelWindow() builds the titled kind here.
  if (!tray) panelWindow()->show(true);
  // The timer has no parent: trayPoll_ owns it, and the timeout connection uses the timer as its
  // context, so resetting trayPoll_ also ends the callbacks.
  auto* timer = new QTimer();
  timer->setInterval(kTrayPollInterval);
  QObject::connect(timer, &QTimer::timeout, timer, [this] { pollTrayHost(); });
  timer->start();
  trayPoll_.reset(timer);
}

void TrayController::pollTrayHost() {
  const bool tray = actions_.trayAvailable ? actions_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
  // Only a change of answer does anything. A host that stays present or stays absent costs just
  // the query.
  if (tray == usesTray_) return;
  // Read before useTray() drops the window, which would make it false.
  const bool wasShown = panelWindow_ && panelWindow_->isVisible();
  Logger("Main").notice(tray ? "A tray appeared: the panel moves to the tray icon"
                             : "The tray went away: the panel opens as a window");
  useTray(tray);
  // A panel the user was looking at stays in sight; as a window it is the only way back in.
  if (!tray || wasShown) showPanel();
}

void TrayController::useTray(bool tray) {
  // Set before the window is dropped, so the next panelWindow() builds the kind for the new mode.
  usesTray_ = tray;
  // The panel's window is of the other kind now: rebuilt on next use, the model kept.
  if (panelWindow_) {
    // The close watch is cleared before the window is ordered out and released, so hiding or
    // destroying the old window cannot reach actions_.quit. The filter is removed with it.
    panelCloseWatch_ = {};
    deactivationFilter_.reset();
    panelWindow_->orderOut();
    panelWindow_.reset();
  }
  if (tray) {
    showIcon();
    return;
  }
  // In window mode the icon and its menu are destroyed, but the status subscription in
  // subscriptions_ is kept.
  if (tray_) tray_->hide();
  tray_.reset();
  menu_.reset();
}

void TrayController::showIcon() {
  // Each call replaces the icon and menu with new ones; the old ones are deleted by their
  // unique_ptrs.
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setToolTip(qt(MenuBarIcon::kAccessibilityLabel));
  menu_ = std::make_unique<QMenu>();
  // The menu is the connection's context, so the Help and Quit connections go away when menu_ is
  // reset.
  QObject::connect(menu_->addAction(QStringLiteral("Help")), &QAction::triggered, menu_.get(), [this] {
    if (actions_.help) actions_.help();
  });
  QObject::connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, menu_.get(), [this] {
    if (actions_.quit) actions_.quit();
  });
  tray_->setContextMenu(menu_.get());
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a click or a double click toggles the panel. A context click is left to the context
    // menu, and other reasons are ignored.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
  });
  // The subscription is taken once for the controller's whole life, although showIcon() runs again
  // on every switch to tray mode. A second subscription would redraw the icon twice for each
  // change.
  if (subscriptions_.empty()) {
    subscriptions_.push_back(status_.subscribe([this] { updateIcon(); }));
  }
  updateIcon();
  tray_->show();
}

void TrayController::togglePanel() {
  const auto& window = panelWindow();
  if (window->isVisible()) {
    window->orderOut();
    return;
  }
  showPanel();
}

void TrayController::showPanel() {
  const auto& window = panelWindow();
  // The panel is positioned only in tray mode, and before show(), so it appears in its place. A
  // titled window keeps the place the window system gives it.
  if (usesTray_) placePanelBesideIcon();
  window->show(true);
}

void TrayController::placePanelBesideIcon() {
  QWidget* widget = QtWindowSystem::widgetOf(panelWindow_.get());
  // The tray host may report no geometry; the rectangle is then invalid and the pointer's position
  // becomes the anchor.
  const QRect iconArea = tray_ ? tray_->geometry() : QRect();
  const QPoint anchor = iconArea.isValid() ? iconArea.center() : QCursor::pos();
  const QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen at all, the window keeps whatever position it already had.
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QRect frame(QPoint(0, 0), widget->frameGeometry().size());
  // Below a tray in the top half of the screen, above one in the bottom half; centred on the
  // anchor horizontally, kept inside the screen.
  if (anchor.y() < available.center().y()) {
    // The panel opens below a tray in the top half, with a 4-pixel gap: an icon whose bottom is at
    // y 27 puts the frame's top at 31.
    frame.moveTop((iconArea.isValid() ? iconArea.bottom() : anchor.y()) + 4);
  } else {
    frame.moveBottom((iconArea.isValid() ? iconArea.top() : anchor.y()) - 4);
  }
  // Example: anchor x 1900 and width 300 give left 1750. On a screen whose available right edge is
  // 1919, the clamp below moves it to 1619, so the frame ends at 1918.
  frame.moveLeft(anchor.x() - frame.width() / 2);
  // The max() keeps the clamp's upper bound from falling below its lower one, so a frame wider
  // than the screen sits at the left edge; the vertical clamp does the same at the top.
  frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width())));
  frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height())));
  widget->move(frame.topLeft());
}

}  // namespace orvelo
