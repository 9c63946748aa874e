/*
 * Builds the Qt Widgets side of the window port. open() makes a QtWindowHandle, whose build()
 * creates a ShellWindow with flags chosen by the spec's kind, puts one content widget chosen by
 * the content's type into it, then sizes and places it. ShellWindow passes closes, moves and a
 * bare Escape to callbacks that hold the handle only weakly, and the handle re-emits them as
 * signals to its subscribers. All geometry goes through toolkitScreens() and the desktop/toolkit
 * conversion, so specs and reported frames are in desktop coordinates. The system also turns
 * screen changes into one signal, runs alerts and save dialogs without blocking, and speaks
 * announcements through a hidden label.
 */
#include "app/qt/QtWindowSystem.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/qt/calibration/CalibrationWidgets.h"
#include "app/qt/panel/ContentViewWidget.h"
#include "app/qt/ControlConventions.h"
#include "app/qt/identify/IdentifyWidgets.h"
#include "app/qt/KeyableWindow.h"
#include "app/qt/permissions/PermissionHelpWidgets.h"
#include "app/qt/QtText.h"
#include "app/qt/shell/ShellWidgets.h"
#include "app/qt/support/SupportReportWidgets.h"
#include "app/qt/setup/TouchSetupWizardWidgets.h"

namespace orvelo {

// The top-level widget of one window: reports closes, moves and Escape to its handle.
class ShellWindow final : public KeyableWindow {
 public:
  // Filled in by the handle; every callback first locks a weak pointer to it, so a window that
  // outlives its handle reaches nothing.
  struct Reports {
    std::function<void()> willClose;
    std::function<void()> moved;
    std::function<bool()> escape;  // true when someone handled it
  };
  // The handle is held weakly because the handle owns this widget; a strong pointer back would
  // keep both alive.
  ShellWindow(Qt::WindowFlags flags, Reports reports, std::weak_ptr<WindowHandle> handle)
      : KeyableWindow(flags), reports_(std::move(reports)), handle_(std::move(handle)) {}
  // Null once the handle is gone, which keyWindow() passes on as no key window.
  std::shared_ptr<WindowHandle> handle() const { return handle_.lock(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Observers hear of the close before the widget hides, while it still has its frame.
    reports_.willClose();
    // Kept, only hidden: the handle decides when the widget goes.
    event->accept();
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    // Programmatic moves from place() and fitInScreen() arrive here as well, so onMoved observers
    // hear them too.
    reports_.moved();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Only a bare Escape that a subscriber took stops here; Shift+Escape, or an Escape nobody
    // subscribed to, goes on to QWidget's default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && reports_.escape()) return;
    QWidget::keyPressEvent(event);
  }

 private:
  Reports reports_;
  std::weak_ptr<WindowHandle> handle_;
};

// Owns its ShellWindow and that window's one content widget through raw pointers. It must live in
// a shared_ptr, as open() makes it, because build() and the callbacks use weak_from_this() and
// close() uses shared_from_this().
class QtWindowHandle final : public WindowHandle, public std::enable_shared_from_this<QtWindowHandle> {
 public:
  QtWindowHandle(WindowSpec spec, std::shared_ptr<UiRefresh> refresh) : spec_(std::move(spec)), refresh_(std::move(refresh)) {}
  ~QtWindowHandle() override {
    // Deleted on the main loop: the handle may go from inside one of the window's own events.
    if (window_) window_->deleteLater();
  }

  // Call once, right after construction and before any other method: every other method
  // dereferences window_.
  void build(WindowContent content) {
    Qt::WindowFlags flags = Qt::Window;
    if (spec_.kind == WindowSpec::Kind::panel) {
      flags = Qt::Tool | Qt::FramelessWindowHint;
    } else if (spec_.kind == WindowSpec::Kind::overlay) {
      // Unmanaged: on every workspace and never given the focus by the window manager.
      flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
              Qt::X11BypassWindowManagerHint;
    } else if (spec_.kind == WindowSpec::Kind::coveringOverlay) {
      // Managed, so the window manager gives it the keyboard when it is activated.
      flags = Qt::Tool | Qt::FramelessWindowHint;
    } else {
      // Any kind other than panel and the two overlays gets a title bar; with CustomizeWindowHint
      // Qt shows only the buttons added here, so a window that is not closable has no close
      // button.
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (spec_.closable) flags |= Qt::WindowCloseButtonHint;
      if (spec_.resizable) flags |= Qt::WindowMinMaxButtonsHint;
    }
    // Stays on top whatever its kind, titled or frameless.
    if (spec_.floating) flags |= Qt::WindowStaysOnTopHint;
    std::weak_ptr<QtWindowHandle> weak = weak_from_this();
    ShellWindow::Reports reports{
        .willClose = [weak] { if (const auto self = weak.lock()) self->willClose_.emit(); },
        .moved = [weak] { if (const auto self = weak.lock()) self->moved_.emit(self->frame()); },
        .escape = [weak] {
          const auto self = weak.lock();
          // Unhandled when nobody subscribed, so the key falls through to the default handling.
          if (!self || self->escape_.subscriberCount() == 0) return false;
          self->escape_.emit();
          return true;
        },
    };
    // Created without a parent: a top-level widget that only window_ refers to.
    window_ = new ShellWindow(flags, std::move(reports), weak_from_this());
    if (spec_.kind == WindowSpec::Kind::overlay) {
      // Only what the content draws is visible, and the window appears without activating;
      // KeyableWindow then leaves the keyboard alone.
      window_->setAttribute(Qt::WA_TranslucentBackground);
      window_->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // See-through only under a compositing window manager.
    if (spec_.kind == WindowSpec::Kind::coveringOverlay) window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setWindowTitle(qt(spec_.title));
    // Parented to the window; it holds the single content widget that setContent() swaps.
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    setContent(std::move(content));
    // Rounded to whole pixels: a content size of 399.6 by 300.4 becomes 400 by 300.
    const QSize size(static_cast<int>(std::lround(spec_.contentSize.width)), static_cast<int>(std::lround(spec_.contentSize.height)));
    if (spec_.resizable) {
      window_->resize(size);
    } else {
      // Minimum and maximum both set, so neither the user nor the layout changes it.
      window_->setFixedSize(size);
    }
    // After sizing, because centring on the screen uses the window's current frame geometry.
    place();
  }

  void close() override {
    // A hidden window returns at once, so willClose observers are not told of a close that changes
    // nothing.
    if (!window_->isVisible()) return;
    // Alive while the observers hear of it, whatever they drop.
    const auto keep = shared_from_this();
    window_->close();
  }
  // hide() sends no close event, so willClose observers are not told.
  void orderOut() override { window_->hide(); }
  // Any earlier cover watch is dropped first; if the spec asks to return and a cover is given,
  // this window shows itself again, activated, once the cover reports it will close.
  void orderOutFor(const std::shared_ptr<WindowHandle>& cover) override {
    window_->hide();
    coverWatch_ = {};
    if (!spec_.returnsAfterCovers || !cover) return;
    coverWatch_ = cover->onWillClose([weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->show(true);
    });
  }
  void show(bool activate) override {
    // A window shown by any other means stops waiting for its cover.
    coverWatch_ = {};
    const bool appearing = !window_->isVisible();
    if (appearing) fitInScreen();
    // Set before show() so the window manager does not focus it; KeyableWindow reads the same
    // attribute and then does not take the keyboard.
    if (!activate || spec_.kind == WindowSpec::Kind::overlay) window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // A minimized window counts as shown, but is not in front until it is restored (as it was:
    // a maximized one maximized again).
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    // Again with the frame the platform reports once the window is shown (where it reports it).
    if (appearing) fitInScreen();
    // Raised even when shown inactive, so it still comes to the front.
    window_->raise();
    if (activate && spec_.kind != WindowSpec::Kind::overlay) {
      // Cleared again so an earlier inactive show does not hold back this activation or later
      // ones.
      window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
      window_->activateWindow();
    }
  }
  bool isVisible() const override { return window_->isVisible(); }
  // Any visible QDialog child counts, such as the alerts and save dialogs parented to this window.
  bool hasSheet() const override {
    const auto dialogs = window_->findChildren<QDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog* dialog) { return dialog->isVisible(); });
  }
  Rect frame() const override {
    // Includes the window manager's frame where the platform reports it.
    const QRect geometry = window_->frameGeometry();
    const auto screens = QtWindowSystem::toolkitScreens();
    return toolkitRectToDesktop(Rect(geometry.x(), geometry.y(), geometry.width(), geometry.height()), screens);
  }
  void setFrameOrigin(Point origin) override {
    // Stored in the spec, then place() converts it to toolkit coordinates and moves the window
    // there.
    spec_.origin = origin;
    place();
  }
  void setContentFrame(Rect content) override {
    const Rect toolkit = desktopRectToToolkit(content, QtWindowSystem::toolkitScreens());
    // The spec keeps the new size, so a later place() converts a rectangle of this size.
    spec_.contentSize = content.size;
    const QRect geometry(static_cast<int>(std::lround(toolkit.minX())), static_cast<int>(std::lround(toolkit.minY())),
                         static_cast<int>(std::lround(content.width())), static_cast<int>(std::lround(content.height())));
    // A fixed-size window needs its fixed size changed first, since setGeometry keeps to the
    // minimum and maximum.
    if (!spec_.resizable) window_->setFixedSize(geometry.size());
    // The client area, without the window manager's frame.
    window_->setGeometry(geometry);
  }
  void setContent(WindowContent content) override {
    // Onboarding content replaced by another onboarding view updates the existing widget in place
    // instead of building a new one.
    if (auto* onboarding = std::get_if<OnboardingView>(&content); onboarding && content_) {
      if (auto* widget = dynamic_cast<OnboardingWidget*>(content_)) {
        widget->setView(std::move(*onboarding));
        return;
      }
    }
    if (content_) {
      // Out of the layout at once: until it is deleted (on the loop) it would still add its
      // minimum to the window's, which grows the window by a whole second content.
      window_->layout()->removeWidget(content_);
      content_->hide();
      content_->deleteLater();
    }
    // std::visit picks the makeWidget overload for the content's alternative; each new widget is
    // parented to the window.
    content_ = std::visit([this](auto& model) { return makeWidget(model); }, content);
    window_->layout()->addWidget(content_);
    // KeyableWindow applies the conventions only when the window is shown, so content swapped into
    // a visible window needs them here.
    if (window_->isVisible()) applyControlConventions(window_);
  }
  Subscription onWillClose(std::function<void()> handler) override { return willClose_.subscribe(std::move(handler)); }
  Subscription onMoved(std::function<void(Rect)> handler) override { return moved_.subscribe(std::move(handler)); }
  Subscription onEscape(std::function<void()> handler) override { return escape_.subscribe(std::move(handler)); }

  QWidget* widget() const { return window_; }

 private:
  // Models held by shared_ptr stay shared with their widgets, which redraw through refresh_; the
  // plain views are handed over, most of them moved.
  QWidget* makeWidget(std::shared_ptr<ContentView>& model) { return new ContentViewWidget(model, *refresh_, window_); }
  QWidget* makeWidget(OnboardingView& view) { return new OnboardingWidget(std::move(view), window_); }
  QWidget* makeWidget(HelpView& view) { return new HelpWidget(view, window_); }
  QWidget* makeWidget(SupportReportView& view) { return new SupportReportViewWidget(std::move(view), window_); }
  QWidget* makeWidget(PermissionHelpView& view) { return new PermissionHelpWidget(std::move(view), window_); }

  QWidget* makeWidget(DisplayNumberBadgeView& view) { return new DisplayNumberBadgeWidget(std::move(view), window_); }
  QWidget* makeWidget(IdentifyCandidateFlashView& view) { return new IdentifyCandidateFlashViewWidget(std::move(view), window_); }
  QWidget* makeWidget(IdentifyControlPanelView& view) { return new IdentifyControlPanelViewWidget(std::move(view), window_); }

  // ---- Setup and calibration windows ----
  QWidget* makeWidget(std::shared_ptr<TouchSetupWizardView>& view) { return new TouchSetupWizardViewWidget(view, *refresh_, window_); }
  QWidget* makeWidget(std::shared_ptr<CalibrationView>& view) { return new CalibrationViewWidget(view, *refresh_, window_); }

  // Keeps a window the user works in whole on its screen's free area: smaller where the area is
  // (down to what its content needs), then moved inside it. Overlays cover their display on purpose.
  void fitInScreen() {
    if (spec_.kind == WindowSpec::Kind::overlay || spec_.kind == WindowSpec::Kind::coveringOverlay) return;
    const QRect client = window_->geometry();
    const QRect frame = window_->frameGeometry();
    // The screen under the client's centre, else the primary; with no screen at all nothing
    // changes.
    const QScreen* screen = QGuiApplication::screenAt(client.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // What the frame adds around the content; before the window manager framed the window, the
    // style's title bar height stands in for it.
    QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    // Only the top is estimated; before the window manager frames the window, the side and bottom
    // borders count as zero.
    if (frame == client && spec_.kind == WindowSpec::Kind::titled) {
      margins.setTop(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
    // With a free area of 1920 by 1040 and a 30-pixel top margin, room is 1920 by 1010, and a 1000
    // by 1200 client is cut to 1000 by 1010, though never below its minimum size, so it may stay
    // taller than the room.
    const QSize room(std::max(0, available.width() - margins.left() - margins.right()),
                     std::max(0, available.height() - margins.top() - margins.bottom()));
    if (client.width() > room.width() || client.height() > room.height()) {
      const QSize fitted = client.size().boundedTo(room).expandedTo(window_->minimumSize());
      if (spec_.resizable) {
        window_->resize(fitted);
      } else {
        window_->setFixedSize(fitted);
      }
    }
    // A top-level widget's position is its frame's.
    const QSize outer = window_->size().grownBy(margins);
    const QPoint at = window_->pos();
    // Keeps the whole frame in the free area: with left 0, right 1919 and an 800-pixel-wide frame,
    // x is held between 0 and 1120; a frame wider than the area stays at its left edge.
    const int x = std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - outer.width()));
    const int y = std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height()));
    if (x != at.x() || y != at.y()) window_->move(x, y);
  }

  // With an origin, the spec's desktop rectangle is converted and its corner used; without one,
  // the frame is centred on the primary screen's free area.
  void place() {
    const auto screens = QtWindowSystem::toolkitScreens();
    if (spec_.origin) {
      const Rect desktop({spec_.origin->x, spec_.origin->y}, spec_.contentSize);
      const Rect toolkit = desktopRectToToolkit(desktop, screens);
      window_->move(static_cast<int>(std::lround(toolkit.minX())), static_cast<int>(std::lround(toolkit.minY())));
      return;
    }
    if (const auto* screen = QGuiApplication::primaryScreen()) {
      // Before the first showing the frame may not yet be known, in which case the client size is
      // what gets centred.
      QRect geometry = window_->frameGeometry();
      geometry.moveCenter(screen->availableGeometry().center());
      window_->move(geometry.topLeft());
    }
  }

  WindowSpec spec_;
  std::shared_ptr<UiRefresh> refresh_;
  ShellWindow* window_ = nullptr;
  QWidget* content_ = nullptr;
  Signal<> willClose_;
  Signal<Rect> moved_;
  Signal<> escape_;
  // The window this one was ordered out for, while it comes back when that closes.
  Subscription coverWatch_;
};

// The never-shown label also serves as the context object of every screen connection, so they all
// end when it is deleted with the system.
QtWindowSystem::QtWindowSystem(std::shared_ptr<UiRefresh> refresh)
    : refresh_(std::move(refresh)), announcer_(std::make_unique<QLabel>()) {
  // Before any window is shown: assistive technologies keep the first reading of a widget.
  installAccessibleControls();
  // Watches one screen's whole and free areas; used for the screens present now and for each one
  // added later.
  const auto watch = [this](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, announcer_.get(), [this] { screensChanged_.emit(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, announcer_.get(), [this] { screensChanged_.emit(); });
  };
  for (auto* screen : QGuiApplication::screens()) watch(screen);
  QObject::connect(qApp, &QGuiApplication::screenAdded, announcer_.get(), [this, watch](QScreen* screen) {
    watch(screen);
    screensChanged_.emit();
  });
  // A removed screen needs no disconnect: its connections end with its QScreen object.
  QObject::connect(qApp, &QGuiApplication::screenRemoved, announcer_.get(), [this] { screensChanged_.emit(); });
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, announcer_.get(), [this] { screensChanged_.emit(); });
}

Subscription QtWindowSystem::onScreensChanged(std::function<void()> handler) {
  return screensChanged_.subscribe(std::move(handler));
}

QtWindowSystem::~QtWindowSystem() = default;

std::shared_ptr<WindowHandle> QtWindowSystem::open(WindowSpec spec, WindowContent content) {
  auto handle = std::make_shared<QtWindowHandle>(std::move(spec), refresh_);
  handle->build(std::move(content));
  return handle;
}

QWidget* QtWindowSystem::widgetOf(const WindowHandle* window) {
  const auto* handle = dynamic_cast<const QtWindowHandle*>(window);
  return handle ? handle->widget() : nullptr;
}

std::vector<ToolkitScreen> QtWindowSystem::toolkitScreens() {
  std::vector<ToolkitScreen> screens;
  auto all = QGuiApplication::screens();
  const auto* primary = QGuiApplication::primaryScreen();
  // stable_partition puts the primary first and keeps the others in Qt's order.
  std::stable_partition(all.begin(), all.end(), [primary](const QScreen* screen) { return screen == primary; });
  for (const auto* screen : all) {
    const QRect geometry = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    // Qt keeps a screen's top-left corner at its native place and scales only the size.
    screens.push_back({Rect(geometry.x(), geometry.y(), geometry.width() * ratio, geometry.height() * ratio), ratio});
  }
  return screens;
}

// Same primary-first order as toolkitScreens(), so the two lists match index by index; each
// rectangle is converted against the full list.
std::vector<WindowScreen> QtWindowSystem::screens() const {
  const auto toolkit = toolkitScreens();
  std::vector<WindowScreen> result;
  auto all = QGuiApplication::screens();
  const auto* primary = QGuiApplication::primaryScreen();
  std::stable_partition(all.begin(), all.end(), [primary](const QScreen* screen) { return screen == primary; });
  for (const auto* screen : all) {
    const auto toDesktop = [&toolkit](const QRect& rect) {
      return toolkitRectToDesktop(Rect(rect.x(), rect.y(), rect.width(), rect.height()), toolkit);
    };
    result.push_back({toDesktop(screen->geometry()), toDesktop(screen->availableGeometry()), screen->devicePixelRatio(),
                      screen->name().toStdString()});
  }
  return result;
}

double QtWindowSystem::titleBarHeight() const {
  return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

bool QtWindowSystem::isApplicationActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

std::shared_ptr<WindowHandle> QtWindowSystem::keyWindow() const {
  // Only a ShellWindow counts: an active dialog gives null, as does a window whose handle is gone.
  const auto* active = dynamic_cast<const ShellWindow*>(QApplication::activeWindow());
  return active ? active->handle() : nullptr;
}

void QtWindowSystem::activateApplication() {
  // X has no application activation of its own: the window shown next takes the focus.
}

// Does not block: done runs from the box's finished signal with the index of the pressed button in
// spec.buttons, or nullopt when none of them was pressed.
void QtWindowSystem::showAlert(const WindowHandle* window, AlertSpec spec,
                               std::function<void(std::optional<std::size_t>)> done) {
  auto* box = new QMessageBox(widgetOf(window));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Modal over its window only; with no window it blocks the whole application.
  box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  box->setText(qt(spec.title));
  box->setInformativeText(qt(spec.message));
  // Shared with the finished handler, which runs after this call has returned.
  auto buttons = std::make_shared<std::vector<QAbstractButton*>>();
  for (const auto& title : spec.buttons) buttons->push_back(box->addButton(qt(title), QMessageBox::AcceptRole));
  // The first button is the default, so Return answers with index 0.
  if (!buttons->empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons->front()));
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
    const auto pressed = std::find(buttons->begin(), buttons->end(), box->clickedButton());
    if (pressed == buttons->end()) {
      done(std::nullopt);
    } else {
      done(static_cast<std::size_t>(pressed - buttons->begin()));
    }
  });
  box->open();
}

void QtWindowSystem::showSaveDialog(const WindowHandle* window, SaveDialogSpec spec,
                                    std::function<void(std::optional<std::filesystem::path>)> done) {
  auto* dialog = new QFileDialog(widgetOf(window), qt(spec.title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(qt(spec.extension));
  // For an extension such as txt the filter is *.txt, and a name typed without a suffix gets .txt
  // added.
  dialog->setNameFilter(QStringLiteral("*.") + qt(spec.extension));
  // The user's own folder, not wherever the application happened to be started from.
  dialog->setDirectory(QDir::homePath());
  dialog->selectFile(qt(spec.suggestedName));
  if (!spec.message.empty()) {
    // The toolkit's own dialog, whose grid takes one more row for the line.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
      grid->addWidget(new QLabel(qt(spec.message), dialog), grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  // done runs at most once: on a save, fileSelected reports the path and sets the flag, and the
  // finished signal that follows reports nullopt only when nothing was selected.
  auto answered = std::make_shared<bool>(false);
  auto report = std::make_shared<std::function<void(std::optional<std::filesystem::path>)>>(std::move(done));
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answered, report](const QString& file) {
    *answered = true;
    (*report)(std::filesystem::path(file.toStdString()));
  });
  QObject::connect(dialog, &QFileDialog::finished, dialog, [answered, report](int) {
    if (!std::exchange(*answered, true)) (*report)(std::nullopt);
  });
  dialog->open();
}

void QtWindowSystem::announce(std::string text) {
  // Text and accessible name are both set, so the Alert event carries the new words; with no
  // assistive technology active, only the label changes.
  announcer_->setText(QString::fromStdString(text));
  announcer_->setAccessibleName(QString::fromStdString(text));
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(announcer_.get(), QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

}  // namespace orvelo
