/*
 * Builds the Settings page below the connection block: the launch-at-login row, the Advanced group
 * with pointer scroll, tuning sliders, interaction recovery controls and gestures, and the Support
 * group with diagnostics and the learned devices list. Each subscribed change calls
 * scheduleRedraw, which folds requests into one redraw on a later event-loop turn. A redraw gives
 * the model the panel's drawn state and whether Advanced is expanded, then has the connection
 * widget draw and paint copy the model's values into the widgets. Widgets are built once and only
 * updated by paint, except the devices list, which is rebuilt when its rows change. After
 * leaveScreen, redraws and screen changes are ignored.
 */
#include "app/qt/settings/SettingsForm.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "app/panel/ContentView.h"
#include "app/identify/IdentifyPresenter.h"
#include "app/LoginItemManager.h"
#include "app/WindowSystem.h"
#include "app/qt/ControlConventions.h"
#include "app/qt/QtText.h"
#include "app/qt/settings/SettingsConnectionWidget.h"
#include "app/qt/settings/SettingsWidgets.h"
#include "knowledge/LearnedDeviceStore.h"

namespace orvelo {

SettingsForm::SettingsForm(ContentView& root, QWidget* parent) : QWidget(parent), root_(root) {
  // The subscriptions below read `services` before it is moved into the model, so this order
  // matters.
  PanelServices services = root.services();
  // Every change notification goes through scheduleRedraw, so a burst of changes costs one redraw.
  const auto redrawLater = [this] { scheduleRedraw(); };
  // Each service may be absent; a missing one simply gets no subscription.
  if (services.settings) subscriptions_.push_back(services.settings->subscribeWillChange(redrawLater));
  if (services.loginItems) {
    subscriptions_.push_back(services.loginItems->status().subscribeWillChange(redrawLater));
    subscriptions_.push_back(services.loginItems->errorMessage().subscribeWillChange(redrawLater));
  }
  if (services.learnedDevices) subscriptions_.push_back(services.learnedDevices->subscribeWillChange(redrawLater));
  if (services.identify) {
    subscriptions_.push_back(services.identify->identifyController().subscribeWillChange(redrawLater));
    subscriptions_.push_back(services.identify->status().subscribeWillChange(redrawLater));
    subscriptions_.push_back(services.identify->everOffered().subscribeWillChange(redrawLater));
  }
  // While the page is shown, choices are judged against the displays the user now sees.
  if (services.windows) {
    subscriptions_.push_back(services.windows->onScreensChanged([this] {
      // Once the page has left the screen, a screen change neither reaches the model nor redraws.
      if (offScreen_) return;
      // The model hears of the new screens before the redraw, so the redraw judges choices against
      // them.
      model_->screensChanged();
      scheduleRedraw();
    }));
  }
  model_ = std::make_unique<GeneralSettingsTab>(root.coordinator(), std::move(services));
  // A window started from the page reports later.
  model_->view().changed = redrawLater;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(20);
  connection_ = new SettingsConnectionWidget(root_, *model_, redrawLater, this);
  layout->addWidget(connection_);
  layout->addWidget(buildLoginColumn());
  layout->addWidget(divider(this));
  advanced_ = new DisclosureGroup(qt(GeneralSettingsTab::kAdvancedGroupTitle), this);
  advanced_->contentLayout()->addWidget(buildAdvancedContent());
  // Redraws at once rather than later, since the model's redraw takes whether this group is
  // expanded.
  advanced_->setOnToggle([this](bool) { redraw(); });
  layout->addWidget(advanced_);
  support_ = new DisclosureGroup(qt(GeneralSettingsTab::kSupportGroupTitle), this);
  support_->contentLayout()->addWidget(buildSupportContent());
  // The Support group gets no toggle handler: its expansion is not passed to the model.
  layout->addWidget(support_);
  layout->addStretch();

  // Approval given on the desktop shows as soon as the user comes back.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Re-reads the login item status each time the application becomes active.
    if (state == Qt::ApplicationActive) model_->refreshLoginItem();
  });
  if (auto* gestureModel = model_->gestures()) gestureModel->setOnStatusChange([this] { scheduleRedraw(); });
  model_->refreshLoginItem();
  // A direct redraw, so the page is filled in before it first shows.
  redraw();
}

SettingsForm::~SettingsForm() { model_->hide(); }

QWidget* SettingsForm::buildLoginColumn() {
  auto* widget = new QWidget(this);
  auto* layout = settingsColumn(widget, 6);
  auto* row = new QHBoxLayout;
  auto* power = new QLabel(widget);
  markDecorative(power);
  const QIcon icon = QIcon::fromTheme(QStringLiteral("system-shutdown"));
  // Without a theme icon the label stays empty but keeps its place in the row.
  if (!icon.isNull()) power->setPixmap(icon.pixmap(14, 14, QIcon::Disabled));
  launchAtLogin_ = new QCheckBox(qt(GeneralSettingsTab::kLaunchAtLoginSwitch), widget);
  // `toggled` also fires on setChecked; paint blocks signals while setting the box, so a draw does
  // not write the setting back.
  QObject::connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) { model_->setLaunchAtLogin(on); });
  row->addWidget(power);
  row->addWidget(launchAtLogin_);
  row->addStretch();
  layout->addLayout(row);
  approval_ = new QWidget(widget);
  auto* approvalLayout = settingsColumn(approval_, 6);
  approvalLayout->addWidget(captionLabel(GeneralSettingsTab::kApprovalText, approval_));
  auto* open = captionButton(GeneralSettingsTab::kOpenLoginItemsButton, approval_);
  QObject::connect(open, &QPushButton::clicked, this, [this] { model_->openLoginItems(); });
  approvalLayout->addWidget(open, 0, Qt::AlignLeft);
  layout->addWidget(approval_);
  loginError_ = captionLabel("", widget);
  layout->addWidget(loginError_);
  return widget;
}

QWidget* SettingsForm::buildAdvancedContent() {
  auto* content = new QWidget(this);
  settingsColumn(content, 16, 12);
  // One container for all tuning, so paint can enable or disable it as a whole with
  // advancedEnabled.
  tuning_ = new QWidget(content);
  auto* layout = settingsColumn(tuning_, 16);
  layout->addWidget(buildPointerScroll(tuning_));
  layout->addWidget(buildAdvancedSection(tuning_));
  if (auto* gestureModel = model_->gestures()) {
    gestures_ = new GestureSettingsWidget(*gestureModel, tuning_);
    layout->addWidget(gestures_);
  }
  content->layout()->addWidget(tuning_);
  return content;
}

QWidget* SettingsForm::buildPointerScroll(QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* layout = settingsColumn(section, 8, 4);
  layout->addWidget(sectionHeading(GeneralSettingsTab::kPointerScrollTitle, section));
  // Without bound settings only the heading shows, and momentum_ and decay_ stay null; paint
  // checks momentum_ for that.
  if (!model_->bindsSettings()) return section;
  // rows_ collects every slider row so paint can draw each one.
  rows_.push_back(new SettingsSliderRow(model_->scrollSpeed(), section));
  layout->addWidget(rows_.back());
  momentum_ = new QCheckBox(qt(GeneralSettingsTab::kMomentumSwitch), section);
  QObject::connect(momentum_, &QCheckBox::toggled, this, [this](bool on) { model_->setMomentum(on); });
  layout->addWidget(momentum_);
  decay_ = new SettingsSliderRow(model_->decay(), section);
  rows_.push_back(decay_);
  layout->addWidget(decay_);
  return section;
}

QWidget* SettingsForm::buildAdvancedSection(QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* layout = settingsColumn(section, 8, 4);
  layout->addWidget(sectionHeading(GeneralSettingsTab::kAdvancedTitle, section));
  layout->addWidget(buildInteractionControls(section));
  layout->addWidget(divider(section));
  if (model_->bindsSettings()) {
    // Smoothing, then minimum pinch delta, added in that order.
    for (auto* slider : {&model_->smoothing(), &model_->minPinchDelta()}) {
      rows_.push_back(new SettingsSliderRow(*slider, section));
      layout->addWidget(rows_.back());
    }
  }
  auto* reset = new QPushButton(qt(GeneralSettingsTab::kResetTuningButton), section);
  QPalette red = reset->palette();
  red.setColor(QPalette::ButtonText, QColor(0xff, 0x3b, 0x30));
  reset->setPalette(red);
  QObject::connect(reset, &QPushButton::clicked, this, [this] { model_->resetTouchTuning(); });
  layout->addSpacing(4);
  layout->addWidget(reset, 0, Qt::AlignLeft);
  return section;
}

QWidget* SettingsForm::buildInteractionControls(QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* layout = settingsColumn(block, 8);
  interactionTitle_ = new QLabel(block);
  interactionTitle_->setFont(scaledFont(interactionTitle_->font(), 0.92, QFont::DemiBold));
  layout->addWidget(interactionTitle_);
  layout->addWidget(captionLabel(InteractionRecoveryControls::kExplanation, block));
  interactionNote_ = captionLabel(InteractionRecoveryControls::kProtectedNote, block);
  layout->addWidget(interactionNote_);
  interactionChange_ = new QPushButton(block);
  interactionUndo_ = captionButton(InteractionRecoveryControls::kUndo, block);
  // Each press takes the controls as they are now: the change reads the mode in force.
  QObject::connect(interactionChange_, &QPushButton::clicked, this, [this] { model_->interactionControls().change(); });
  QObject::connect(interactionUndo_, &QPushButton::clicked, this, [this] { model_->interactionControls().undo(); });
  layout->addWidget(interactionChange_, 0, Qt::AlignLeft);
  layout->addWidget(interactionUndo_, 0, Qt::AlignLeft);
  return block;
}

QWidget* SettingsForm::buildSupportContent() {
  auto* content = new QWidget(this);
  auto* layout = settingsColumn(content, 12, 12);
  auto* diagnostics = new QWidget(content);
  auto* diagnosticsLayout = settingsColumn(diagnostics, 8);
  diagnosticsLayout->addWidget(sectionHeading(GeneralSettingsTab::kDiagnosticsTitle, diagnostics));
  auto* report = new QPushButton(qt(GeneralSettingsTab::kSupportReportButton), diagnostics);
  QObject::connect(report, &QPushButton::clicked, this, [this] { model_->reviewSupportReport(); });
  diagnosticsLayout->addWidget(report, 0, Qt::AlignLeft);
  export_ = new QPushButton(qt(GeneralSettingsTab::kExportProfileButton), diagnostics);
  QObject::connect(export_, &QPushButton::clicked, this, [this] {
    // The device is asked for again at press time, so a press only exports if the model still
    // offers one.
    if (const auto device = model_->exportableDevice()) model_->exportProfile(*device);
  });
  diagnosticsLayout->addWidget(export_, 0, Qt::AlignLeft);
  layout->addWidget(diagnostics);
  // Untitled here; paintDevices sets the title on each paint.
  devices_ = new DisclosureGroup(QString(), content);
  layout->addWidget(devices_);
  return content;
}

void SettingsForm::redraw() {
  // Cleared first, so a request made during this redraw schedules another one.
  redrawPending_ = false;
  if (offScreen_) return;
  // The model is updated before the connection block draws and before paint reads it.
  model_->redraw(root_.drawnState(), advanced_->isExpanded());
  connection_->draw();
  paint();
}

void SettingsForm::scheduleRedraw() {
  // Example: three notifications in one turn. The first sets the flag and starts a zero-delay
  // timer; the second and third find it set and return, so the timer runs one redraw.
  if (std::exchange(redrawPending_, true)) return;
  QTimer::singleShot(0, this, [this] {
    // If a direct redraw ran in between (an Advanced toggle), it cleared the flag, so the timer
    // skips the duplicate.
    if (redrawPending_) redraw();
  });
}

void SettingsForm::leaveScreen() {
  // Every later redraw returns early and screen changes are dropped; nothing in this file clears
  // the flag.
  offScreen_ = true;
  model_->hide();
}

void SettingsForm::paint() {
  const auto login = model_->loginItemRows();
  {
    // Keeps setChecked from emitting `toggled`, which would call setLaunchAtLogin with the drawn
    // value.
    const QSignalBlocker blocker(launchAtLogin_);
    launchAtLogin_->setChecked(login.switchOn);
  }
  approval_->setVisible(login.showsApproval);
  loginError_->setVisible(login.error.has_value());
  // Empty text with no error, so an old message does not linger.
  loginError_->setText(login.error ? qt(*login.error) : QString());

  tuning_->setEnabled(model_->advancedEnabled());
  for (auto* row : rows_) row->draw();
  // Present only when settings are bound; decay shows or hides with the model's showsDecay.
  if (momentum_) {
    const QSignalBlocker blocker(momentum_);
    momentum_->setChecked(model_->momentum());
    decay_->setVisible(model_->showsDecay());
  }
  paintInteraction();
  if (gestures_) gestures_->draw();
  // Shown only while the model offers a device to export.
  export_->setVisible(model_->exportableDevice().has_value());
  paintDevices();
}

void SettingsForm::paintInteraction() {
  const auto controls = model_->interactionControls();
  interactionTitle_->setText(qt(controls.title()));
  interactionNote_->setVisible(controls.note().has_value());
  interactionChange_->setVisible(controls.changeButton().has_value());
  // The text is only set when there is one; a hidden button keeps its last text.
  if (const auto text = controls.changeButton()) interactionChange_->setText(qt(*text));
  interactionChange_->setEnabled(controls.changeEnabled());
  interactionUndo_->setVisible(controls.showsUndo());
}

void SettingsForm::paintDevices() {
  // The title is refreshed on every paint, even when the rows are unchanged.
  devices_->setTitle(qt(model_->devicesTitle()));
  auto rows = model_->deviceRows();
  // devicesDrawn_ makes the first paint build the list even if it matches the empty default.
  // Example: the first paint with no devices still adds the "no devices" caption.
  if (devicesDrawn_ && rows == drawnDevices_) return;
  devicesDrawn_ = true;
  drawnDevices_ = rows;
  auto* layout = devices_->contentLayout();
  // Empties the layout; items without a widget, such as spacers, give a null widget, and deleting
  // null does nothing.
  while (auto* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (rows.empty()) {
    layout->addWidget(captionLabel(GeneralSettingsTab::kNoDevices, devices_->content()));
    return;
  }
  for (const auto& row : rows) {
    auto* entry = new QWidget(devices_->content());
    auto* entryLayout = settingsColumn(entry, 2, 2);
    entryLayout->setContentsMargins(0, 2, 0, 2);
    auto* top = new QHBoxLayout;
    auto* name = new QLabel(qt(row.name), entry);
    name->setFont(scaledFont(name->font(), 0.85, QFont::Bold));
    top->addWidget(name);
    top->addStretch();
    auto* ids = captionLabel(row.identifiers, entry, 0.78);
    ids->setWordWrap(false);
    ids->setFont(QFont(QStringLiteral("monospace"), ids->font().pointSize()));
    top->addWidget(ids);
    entryLayout->addLayout(top);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    // firstSeen is cut to whole seconds since the epoch, then shown as a short local date.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(row.firstSeen.time_since_epoch()).count();
    const QString date = QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).date(), QLocale::ShortFormat);
    // Slots, max X and max Y, each on one line without wrapping.
    for (const auto& text : {row.slots, row.maxX, row.maxY}) {
      auto* fact = captionLabel(text, entry, 0.78);
      fact->setWordWrap(false);
      facts->addWidget(fact);
    }
    facts->addStretch();
    auto* seen = captionLabel("", entry, 0.78);
    seen->setText(date);
    facts->addWidget(seen);
    entryLayout->addLayout(facts);
    layout->addWidget(entry);
  }
}

}  // namespace orvelo
