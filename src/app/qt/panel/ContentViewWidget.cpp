/*
 * Builds the fixed-size panel: a header with the page switch, a stack holding the overview and
 * settings pages, and a bottom bar with the capture control or the product name beside the
 * version. render() reads ContentView to check the right segment, select the page and fill the
 * bottom bar, then refreshes only the visible page. Redraws come three ways: UiRefresh calling
 * refreshFromCoordinator, a queued callback after settings announce a change, and showEvent. The
 * settingsChanged_ flag links the last two, so a burst of announcements leads to a single redraw.
 */
#include "app/qt/panel/ContentViewWidget.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/qt/BrandIcon.h"
#include "app/qt/panel/PanelPages.h"
#include "app/qt/QtText.h"
#include "settings/TouchSettings.h"

namespace orvelo {

ContentViewWidget::ContentViewWidget(std::shared_ptr<ContentView> model, UiRefresh& refresh, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  // The model's sizes are truncated to whole pixels.
  setFixedSize(static_cast<int>(ContentView::kWidth), static_cast<int>(ContentView::kHeight));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());
  layout->addWidget(divider(this));
  pages_ = new QStackedWidget(this);
  // Both pages are built up front as children of the stack; switching only changes which one is
  // current.
  overviewPage_ = makeOverviewPage(*model_, pages_);
  settingsPage_ = makeSettingsPage(*model_, pages_);
  pages_->addWidget(overviewPage_);
  pages_->addWidget(settingsPage_);
  layout->addWidget(pages_, 1);
  layout->addWidget(divider(this));
  layout->addWidget(buildBottomBar());

  // The subscription is kept in refreshView_ along with the widget.
  refreshView_ = refresh.addView({
      .isShown = [this] { return isVisible(); },
      .refresh = [this] { refreshFromCoordinator(); },
  });
  if (const auto& settings = model_->services().settings) {
    // Drawn on a later turn (the values change after the announcement), once for a burst.
    settingsWatch_ = settings->subscribeWillChange([this] {
      // Only the first announcement in a burst queues a redraw. The flag stays true until
      // refreshFromCoordinator or showEvent clears it.
      if (std::exchange(settingsChanged_, true)) return;
      QMetaObject::invokeMethod(this, [this] {
        // A hidden panel skips the draw and leaves the flag set; showEvent later clears it and
        // renders anyway.
        if (isVisible()) refreshFromCoordinator();
      }, Qt::QueuedConnection);
    });
  }
  render();
}

QWidget* ContentViewWidget::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(18, 18, 18, 18);
  row->setSpacing(10);
  row->addWidget(brandIconLabel(OrveloBrandIcon{ContentView::kIconSize}, header));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new QLabel(qt(ContentView::kTitle), header);
  title->setFont(scaledFont(title->font(), 1.0, QFont::Bold));
  auto* subtitle = new QLabel(qt(ContentView::kSubtitle), header);
  subtitle->setFont(scaledFont(subtitle->font(), 0.85, QFont::Normal));
  subtitle->setForegroundRole(QPalette::PlaceholderText);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  row->addLayout(titles);
  row->addStretch();

  // A segmented switch: two exclusive checkable buttons side by side, 190 points together.
  auto* pageSwitch = new QWidget(header);
  pageSwitch->setFixedWidth(static_cast<int>(ContentView::kPageSwitchWidth));
  pageSwitch->setAccessibleName(qt(ContentView::kPageSwitchLabel));
  auto* segments = new QHBoxLayout(pageSwitch);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  overview_ = new QPushButton(qt(ContentView::kOverviewPage), pageSwitch);
  settings_ = new QPushButton(qt(ContentView::kSettingsPage), pageSwitch);
  // The exclusive group keeps one segment checked on clicks. render() also sets both segments from
  // the model.
  auto* group = new QButtonGroup(pageSwitch);
  for (auto* button : {overview_, settings_}) {
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    segments->addWidget(button);
  }
  group->setExclusive(true);
  QObject::connect(overview_, &QPushButton::clicked, this, [this] {
    // The click only records the choice in the model; render() then moves the stack and refreshes
    // the page.
    model_->setShowingSettings(false);
    render();
  });
  QObject::connect(settings_, &QPushButton::clicked, this, [this] {
    model_->setShowingSettings(true);
    render();
  });
  row->addWidget(pageSwitch);
  return header;
}

QWidget* ContentViewWidget::buildBottomBar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(18, 9, 18, 9);
  capture_ = new QPushButton(bar);
  product_ = new QLabel(qt(ContentViewBottomBar::kProductName), bar);
  version_ = new QLabel(bar);
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  for (auto* label : {product_, version_}) {
    label->setFont(scaledFont(label->font(), 0.8, QFont::Normal));
    label->setForegroundRole(QPalette::PlaceholderText);
  }
  row->addWidget(capture_);
  row->addWidget(product_);
  row->addStretch();
  row->addWidget(version_);

  QObject::connect(capture_, &QPushButton::clicked, this, [this] { model_->pressCaptureControl(); });
  // Live only while the control is on screen: a window shortcut of a panel that is not shown
  // does nothing, and the model does nothing while the bar shows no control.
  shortcut_ = new QShortcut(QKeySequence(qt(TouchCaptureControl::kShortcut)), this);
  shortcut_->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut_, &QShortcut::activated, this, [this] { model_->pressCaptureControl(); });
  return bar;
}

void ContentViewWidget::render() {
  const bool showingSettings = model_->showingSettings();
  overview_->setChecked(!showingSettings);
  settings_->setChecked(showingSettings);
  pages_->setCurrentWidget(showingSettings ? settingsPage_ : overviewPage_);

  const auto bar = model_->bottomBar();
  capture_->setVisible(bar.captureControl.has_value());
  // The product name and the capture control take turns in the same spot, so exactly one of them
  // is visible.
  product_->setVisible(!bar.captureControl);
  // Text and tooltip are set only when there is a control; otherwise the hidden button keeps its
  // last text.
  if (bar.captureControl) {
    capture_->setText(qt(bar.captureControl->title()));
    capture_->setToolTip(qt(bar.captureControl->toolTip()));
  }
  version_->setText(QString::fromStdString(bar.version));
  (showingSettings ? settingsPage_ : overviewPage_)->refresh();
}

// The coordinator also announces its live frame, on every report while a finger moves; the pages
// draw none of it, so they are drawn again only when what they show changed.
void ContentViewWidget::refreshFromCoordinator() {
  // The flag is read and cleared together, so one settings change brings at most one extra redraw.
  const bool settingsChanged = std::exchange(settingsChanged_, false);
  // Nothing is drawn unless the model reports a change or the settings changed.
  if (!model_->refresh() && !settingsChanged) return;
  render();
}

void ContentViewWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // What changed while hidden shows at once.
  model_->refresh();
  // Cleared because render() below draws the new settings anyway. A callback still queued from
  // before then redraws only if the model itself changed.
  settingsChanged_ = false;
  render();
}

}  // namespace orvelo
