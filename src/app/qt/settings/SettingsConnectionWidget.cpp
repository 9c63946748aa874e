/*
 * Builds the connection settings page from a GeneralSettingsTab as three stacked parts (top,
 * screen, natural scroll), separated by dividers. compute() turns the model's context into a
 * SettingsConnectionDrawing value. draw() compares it with the last drawing kept in drawn_ and
 * rebuilds only the parts that differ, holding back any part with an open picker until that picker
 * closes. Every control runs its action through act(), which uses a fresh context, marks the page
 * stale and requests a later redraw, so the next draw rebuilds all parts. Choice callbacks capture
 * the drawn_ they were built from, so an index is always read against the rows that were shown.
 */
#include "app/qt/settings/SettingsConnectionWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/panel/ContentView.h"
#include "app/settings/GeneralSettingsTab.h"
#include "app/qt/ControlConventions.h"
#include "app/qt/overview/OverviewWidgets.h"
#include "app/qt/QtText.h"
#include "app/qt/settings/SettingsPicker.h"
#include "app/qt/settings/SettingsWidgets.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

// Side in pixels of both the symbol's pixmap and the fixed-size label that holds it.
constexpr int kConnectionSymbolSize = 16;  // pixels

// Caption style by default; passing false gives a plain push button.
QPushButton* connectionButton(std::string_view text, QWidget* parent, bool caption = true) {
  return caption ? captionButton(text, parent) : new QPushButton(qt(text), parent);
}

// The page's named symbols, drawn from the style: this desktop has no shared set of them.
QLabel* connectionSymbol(std::string_view name, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Only the disconnected symbol's name maps to the network-drive picture. Any other name,
  // including the screen-mapping symbol, gets the computer picture.
  const auto pixmap = name == SettingsConnectionTexts::kDisconnectedSymbol ? QStyle::SP_DriveNetIcon : QStyle::SP_ComputerIcon;
  label->setPixmap(parent->style()->standardIcon(pixmap, nullptr, parent).pixmap(kConnectionSymbolSize, kConnectionSymbolSize));
  label->setFixedSize(kConnectionSymbolSize, kConnectionSymbolSize);
  markDecorative(label);
  return label;
}

// A section title with its symbol (none for a symbol the style has no picture for).
QHBoxLayout* symbolHeading(std::string_view text, std::string_view symbol, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  // Matches by name equality with ScreenMappingTexts::kSymbol, so calibration's heading, for one,
  // is drawn without a picture.
  if (symbol == ScreenMappingTexts::kSymbol) row->addWidget(connectionSymbol(symbol, parent));
  row->addWidget(sectionHeading(text, parent));
  return row;
}

QLabel* emphasisedLabel(std::string_view text, QWidget* parent, double scale, QFont::Weight weight) {
  auto* label = new QLabel(qt(text), parent);
  label->setFont(scaledFont(label->font(), scale, weight));
  label->setWordWrap(true);
  return label;
}

// Adds one widget to the group's content and sets the top margin of the content's layout to `top`.
// Callers lay their controls on the returned widget: 10 under the shared groups, 4 under a row's
// alignment group.
QWidget* groupContent(DisclosureGroup* group, int top) {
  auto* content = new QWidget(group->content());
  group->contentLayout()->setContentsMargins(0, top, 0, 0);
  group->contentLayout()->addWidget(content);
  return content;
}

// A caption-sized label beside a picker (the shared display picker has none). Each of these
// choices clears stored data or remaps the touchscreen: committed once, not at each step.
SettingsPicker* labelledPicker(std::string_view label, QVBoxLayout* layout, QWidget* parent) {
  auto* row = new QHBoxLayout;
  auto* caption = new QLabel(qt(label), parent);
  caption->setFont(scaledFont(caption->font(), 0.85, QFont::Normal));
  row->addWidget(caption);
  auto* picker = new SettingsPicker(label, SettingsPicker::Commit::confirmed, parent);
  // As its buddy, the picker receives the focus when the caption's shortcut is used.
  caption->setBuddy(picker);
  row->addWidget(picker, 1);
  layout->addLayout(row);
  return picker;
}

// The rotation choices, showing `degrees` (nothing for a value outside them).
SettingsPicker* rotationPicker(QVBoxLayout* layout, QWidget* parent, std::int64_t degrees) {
  // Every entry is enabled and added in kRotationChoices order, so an entry's index is its index
  // in kRotationChoices; the choose callbacks rely on this.
  auto* picker = labelledPicker(ScreenMappingTexts::kTouchRotation, layout, parent);
  for (const auto& choice : kRotationChoices) picker->addEntry(choice.text, true);
  const auto found = std::ranges::find(kRotationChoices, degrees, &RotationChoice::degrees);
  // A stored rotation that is not among the choices shows index -1, so no entry appears committed.
  picker->showCommitted(found == kRotationChoices.end() ? -1 : static_cast<int>(found - kRotationChoices.begin()));
  return picker;
}

bool holdsOpenPicker(const QWidget* part) {
  // findChildren searches all descendants, so a picker nested inside a disclosure group of the
  // part counts too.
  const auto pickers = part->findChildren<SettingsPicker*>();
  return std::ranges::any_of(pickers, [](const SettingsPicker* picker) { return picker->isPopupShown(); });
}

}  // namespace

SettingsConnectionWidget::SettingsConnectionWidget(ContentView& root, GeneralSettingsTab& model,
                                                   std::function<void()> redrawLater, QWidget* parent)
    : QWidget(parent), root_(root), model_(model), redrawLater_(std::move(redrawLater)) {
  // Each part starts as an empty placeholder, and rebuild() later swaps it for the real content in
  // place, so the dividers added between them stay where they are.
  layout_ = settingsColumn(this, 20);
  auto* heading = new QLabel(qt(SettingsConnectionTexts::kHeading), this);
  heading->setFont(scaledFont(heading->font(), 1.25, QFont::DemiBold));
  layout_->addWidget(heading);
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) layout_->addWidget(divider(this));
    parts_[i] = new QWidget(this);
    layout_->addWidget(parts_[i]);
  }
  // Marked stale so the first draw builds every part.
  stale_ = true;
  draw();
}

// Returns null for a key that the last rebuild of the screen part did not create, since that
// rebuild clears groups_.
DisclosureGroup* SettingsConnectionWidget::group(const std::string& key) const {
  const auto found = groups_.find(key);
  return found == groups_.end() ? nullptr : found->second;
}

void SettingsConnectionWidget::act(const std::function<void(const SettingsPageContext&)>& action) {
  // The action gets a fresh context from the model, not one kept from the drawing, so it acts on
  // current state.
  action(model_.context());
  // Rebuilt even when nothing it shows changed: a refused choice must not stay in its picker.
  stale_ = true;
  // The redraw is only requested here, and act() returns without drawing. Without a redrawLater_
  // callback nothing redraws until an outside draw().
  if (redrawLater_) redrawLater_();
}

DisclosureGroup* SettingsConnectionWidget::makeGroup(const std::string& key, std::string_view title, QWidget* parent) {
  auto* group = new DisclosureGroup(qt(title), parent);
  // operator[] inserts false for a key seen the first time, so a new group starts collapsed.
  group->setExpanded(expanded_[key]);
  // The key is captured by value. Each toggle is written back to expanded_, and the next rebuild
  // restores the group from it.
  group->setOnToggle([this, key](bool expanded) {
    expanded_[key] = expanded;
    // Expanding "Screen mapping" brings the Identify row on screen, which latches.
    if (key == "mapping" && redrawLater_) redrawLater_();
  });
  groups_[key] = group;
  return group;
}

// Besides building the value, compute() updates the Identify latch state (identifyShown_,
// identifyPending_). It must therefore run exactly once per draw, or a latch could be missed or
// doubled.
SettingsConnectionDrawing SettingsConnectionWidget::compute() {
  const auto context = model_.context();
  const auto& state = context.state;
  // natural.on starts empty and is set only when context.settings exists; addNaturalScroll draws
  // nothing while it is empty.
  SettingsConnectionDrawing drawing{
      .top = {.permission = settingsPermissionRow(state), .device = deviceSection(state), .touchCheck = touchCheckButton(context)},
      .screen = {.block = screenBlock(context)},
      .natural = {.on = std::nullopt, .enabled = state.tuning.canAdjustTouchExperience},
  };
  auto& screen = drawing.screen;
  // Only one of bindings or shared is filled, by block kind. A reconnecting block leaves both
  // empty, and the later steps test them before use.
  switch (screen.block.kind) {
    case ScreenBlock::Kind::reconnecting:
      break;
    case ScreenBlock::Kind::deviceBindings:
      screen.bindings = deviceBindingsSection(context);
      break;
    case ScreenBlock::Kind::sharedSection:
    case ScreenBlock::Kind::collapsedMapping:
      screen.shared = sharedMappingControls(context);
      break;
  }
  // The Identify row latches "offered" each time it comes on screen and whenever the pending
  // state changes while it is there.
  const bool identifyShown = screen.shared && screen.shared->showsIdentify &&
                             (screen.block.kind == ScreenBlock::Kind::sharedSection || expanded_["mapping"]);
  // Latches on a rising edge. Example: the collapsed mapping group is opened, so expanded_ is now
  // true while identifyShown_ is still false, and it latches once. The next draw, unchanged, finds
  // both true and the pending flag equal, so it does not latch again.
  if (identifyShown && (!identifyShown_ || state.routing.identify.pendingAvailable != identifyPending_)) {
    latchIdentifyOffered(context);
  }
  // Both are stored on every compute, so hiding the row and showing it again latches once more.
  identifyShown_ = identifyShown;
  identifyPending_ = state.routing.identify.pendingAvailable;
  // Computed whenever the shared section offers Identify, even while its collapsed group hides it;
  // addSharedControls draws it when it is set.
  if (screen.shared && screen.shared->showsIdentify) screen.identify = identifyAffordance(context);
  if (screen.block.showsAlignmentGroup) screen.calibration = calibrationSection(context);
  if (context.settings) drawing.natural.on = context.settings->naturalScroll.get();
  return drawing;
}

void SettingsConnectionWidget::draw() {
  const auto drawing = compute();
  // True on the first draw and after act(). When drawn_ is null, the exchange is not evaluated, so
  // a stale_ set before the first draw still holds at the next draw.
  const bool all = !drawn_ || std::exchange(stale_, false);
  const auto previous = drawn_;
  drawn_ = std::make_shared<const SettingsConnectionDrawing>(drawing);
  // previous is dereferenced only when `all` is false, which needs a non-null drawn_ before this
  // draw.
  const std::array<bool, 3> changed{all || previous->top != drawing.top, all || previous->screen != drawing.screen,
                                    all || previous->natural != drawing.natural};
  bool rebuilt = false;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    // A part is skipped only when it is unchanged and owes nothing. A part held back earlier is
    // retried even if its drawing has not changed since.
    if (!changed[i] && !owed_[i]) continue;
    // An open list stays open: the part is rebuilt once it closes. A choice made in it is judged
    // against what it was drawn from.
    owed_[i] = holdsOpenPicker(parts_[i]);
    if (owed_[i]) continue;
    rebuild(static_cast<Part>(i));
    rebuilt = true;
  }
  // The conventions are applied to the whole page, and only after some part was actually replaced.
  if (rebuilt) applyControlConventions(this);
}

void SettingsConnectionWidget::rebuild(Part part) {
  // A reference into parts_, so the final assignment makes the array point at the new widget.
  auto*& slot = parts_[static_cast<std::size_t>(part)];
  // Taken before the old part is touched, so the focused control can be found again in the new
  // one.
  const auto focus = FocusPlace::of(slot);
  auto* widget = new QWidget(this);
  auto* layout = settingsColumn(widget, 20);
  switch (part) {
    case Part::top:
      addPermissionRow(layout, widget);
      addDeviceSection(layout, widget);
      addTouchCheck(layout, widget);
      break;
    case Part::screen:
      // Every group on the page is made while building this part, so clearing here and rebuilding
      // leaves groups_ holding exactly the groups now shown.
      groups_.clear();
      addScreenBlock(layout, widget);
      // A group whose section went away starts collapsed when it comes back.
      std::erase_if(expanded_, [this](const auto& entry) { return !groups_.contains(entry.first); });
      break;
    case Part::natural:
      addNaturalScroll(layout, widget);
      break;
  }
  // Inserted at the old part's index, so the order of the parts and the dividers between them
  // stays the same.
  layout_->insertWidget(layout_->indexOf(slot), widget);
  layout_->removeWidget(slot);
  // At once, not on the layout's next turn: the new part replaces one that was on screen. An
  // empty part takes no space.
  widget->setVisible(layout->count() > 0);
  // Before the old part goes: a hidden focused control would hand the focus on down the page,
  // and the page would scroll after it.
  focus.restoreIn(widget);
  slot->hide();
  // Later: the rebuild may run inside one of the old widgets' own signals.
  slot->deleteLater();
  slot = widget;
}

void SettingsConnectionWidget::addPermissionRow(QVBoxLayout* layout, QWidget* parent) {
  const auto& row = drawn_->top.permission;
  // With no permission row in the drawing, the top part starts straight with the device section.
  if (!row) return;
  auto* column = new QWidget(parent);
  auto* columnLayout = settingsColumn(column, 6);
  columnLayout->addWidget(emphasisedLabel(row->title, column, 0.95, QFont::DemiBold));
  columnLayout->addWidget(captionLabel(row->detail, column));
  auto* open = connectionButton(row->button, column);
  QObject::connect(open, &QPushButton::clicked, this, [this, permission = row->permission] {
    // The permission is captured by value. Nothing happens if the services provide no
    // openPermissionSettings.
    if (const auto& openSettings = root_.services().openPermissionSettings) openSettings(permission);
  });
  columnLayout->addWidget(open, 0, Qt::AlignLeft);
  layout->addWidget(column);
}

void SettingsConnectionWidget::addDeviceSection(QVBoxLayout* layout, QWidget* parent) {
  const auto& section = drawn_->top.device;
  auto* column = new QWidget(parent);
  auto* columnLayout = settingsColumn(column, 6);
  // When the drawing has status rows, the list replaces the single-device summary; the capture
  // caption and button below are added in both cases.
  if (!section.statusRows.empty()) {
    auto* list = new TouchConnectionStatusListWidget(column);
    list->setRows(section.statusRows);
    columnLayout->addWidget(list);
  } else {
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(connectionSymbol(section.symbol, column));
    top->addWidget(emphasisedLabel(section.label, column, 0.95, QFont::Medium), 1);
    columnLayout->addLayout(top);
    if (section.titleLine) columnLayout->addWidget(captionLabel(*section.titleLine, column));
    for (const auto line : section.evidence) columnLayout->addWidget(emphasisedLabel(line, column, 0.85, QFont::Normal));
    if (section.routeLine) columnLayout->addWidget(emphasisedLabel(*section.routeLine, column, 0.85, QFont::Medium));
    if (section.showsRecoveryNote) columnLayout->addWidget(captionLabel(TouchModeRecoveryNote::kText, column));
  }
  using Capture = DeviceSection::CaptureControl;
  if (section.capture == Capture::choosing) columnLayout->addWidget(captionLabel(SettingsConnectionTexts::kChoosing, column));
  // A button appears only when captureButtonTitle returns a title. `cancels` is fixed at build
  // time from the drawn state: while choosing, the button cancels the selection, and otherwise it
  // requests a capture.
  if (const auto title = captureButtonTitle(section.capture)) {
    auto* button = connectionButton(*title, column);
    const bool cancels = section.capture == Capture::choosing;
    QObject::connect(button, &QPushButton::clicked, this, [this, cancels] {
      act([cancels](const SettingsPageContext& context) {
        if (cancels) {
          context.coordinator.cancelTouchCaptureSelection();
        } else {
          context.coordinator.requestTouchCapture();
        }
      });
    });
    columnLayout->addWidget(button, 0, Qt::AlignLeft);
  }
  layout->addWidget(column);
}

void SettingsConnectionWidget::addTouchCheck(QVBoxLayout* layout, QWidget* parent) {
  const auto& button = drawn_->top.touchCheck;
  if (!button) return;
  // A plain push button rather than the caption style the top part's other buttons use.
  auto* check = connectionButton(button->title, parent, false);
  check->setEnabled(button->enabled);
  QObject::connect(check, &QPushButton::clicked, this,
                   [this] { act([](const SettingsPageContext& context) { startWizardWindow(context); }); });
  layout->addWidget(check, 0, Qt::AlignLeft);
}

void SettingsConnectionWidget::addScreenBlock(QVBoxLayout* layout, QWidget* parent) {
  const auto& block = drawn_->screen.block;
  auto* column = new QWidget(parent);
  // Bindings rows get 12 points of spacing; the other block kinds use 6.
  auto* columnLayout = settingsColumn(column, block.kind == ScreenBlock::Kind::deviceBindings ? 12 : 6);
  layout->addWidget(column);
  switch (block.kind) {
    // Reconnecting and deviceBindings return before the alignment group: the former has none, and
    // the latter gives each row its own.
    case ScreenBlock::Kind::reconnecting:
      columnLayout->addLayout(symbolHeading(ScreenMappingTexts::kTitle, ScreenMappingTexts::kSymbol, column));
      columnLayout->addWidget(captionLabel(SettingsConnectionTexts::kReconnecting, column));
      return;
    case ScreenBlock::Kind::deviceBindings:
      addBindings(columnLayout, column);
      return;
    case ScreenBlock::Kind::sharedSection:
      columnLayout->addLayout(symbolHeading(ScreenMappingTexts::kTitle, ScreenMappingTexts::kSymbol, column));
      addSharedControls(columnLayout, column);
      break;
    case ScreenBlock::Kind::collapsedMapping: {
      auto* group = makeGroup("mapping", ScreenMappingTexts::kCollapsedGroup, column);
      auto* content = groupContent(group, 10);
      addSharedControls(settingsColumn(content, 6, 4), content);
      columnLayout->addWidget(group);
      break;
    }
  }
  // The alignment group goes into the part's layout after the column, so it sits below the mapping
  // controls rather than inside them.
  if (!block.showsAlignmentGroup) return;
  auto* group = makeGroup("alignment", ScreenMappingTexts::kAlignmentGroup, parent);
  auto* content = groupContent(group, 10);
  addCalibration(settingsColumn(content, 6, 4), content);
  layout->addWidget(group);
}

void SettingsConnectionWidget::addSharedControls(QVBoxLayout* layout, QWidget* parent) {
  // A local copy of the shared pointer, which the choose callback captures, so this drawing lives
  // as long as the picker does.
  const auto drawn = drawn_;
  const auto& shared = *drawn->screen.shared;
  if (shared.rows.empty()) {
    layout->addWidget(captionLabel(ScreenMappingTexts::kNoScreens, parent));
  } else {
    auto* picker = new SettingsPicker(ScreenMappingTexts::kMapTouchTo, SettingsPicker::Commit::confirmed, parent);
    for (std::size_t i = 0; i < shared.rows.size(); ++i) {
      picker->addEntry(shared.rows[i].label, shared.rows[i].enabled);
      // The committed entry is the row whose token equals the model's selected token; with no
      // match, no entry shows as committed.
      if (shared.model.selectedToken == shared.rows[i].token) picker->showCommitted(static_cast<int>(i));
    }
    picker->setEnabled(shared.pickerEnabled);
    // Closing the popup requests a redraw, which rebuilds a part that was held back while the list
    // was open.
    picker->setOnPopupHidden(redrawLater_);
    picker->setOnChoose([this, drawn](int index) {
      const auto& rows = drawn->screen.shared->rows;
      // An index outside the rows drawn with this picker is ignored.
      if (index < 0 || index >= static_cast<int>(rows.size())) return;
      // act() calls the action before it returns, so the by-reference captures are used while
      // still in scope.
      act([&](const SettingsPageContext& context) {
        chooseSharedDisplay(context, *drawn->screen.shared, rows[static_cast<std::size_t>(index)].token);
      });
    });
    layout->addWidget(picker);
    if (shared.showsSlideHint) layout->addWidget(captionLabel(ScreenMappingTexts::kSharedSlideHint, parent, 0.78));
  }
  if (shared.message) layout->addWidget(captionLabel(*shared.message, parent));
  // Keyed "orientation", so its open state carries across rebuilds of the screen part.
  auto* orientation = makeGroup("orientation", ScreenMappingTexts::kOrientationGroup, parent);
  auto* rotation = rotationPicker(orientation->contentLayout(), orientation->content(), shared.rotation);
  rotation->setEnabled(shared.pickerEnabled);
  rotation->setOnPopupHidden(redrawLater_);
  rotation->setOnChoose([this](int index) {
    if (index < 0 || index >= static_cast<int>(kRotationChoices.size())) return;
    const auto degrees = kRotationChoices[static_cast<std::size_t>(index)].degrees;
    act([degrees](const SettingsPageContext& context) { chooseSharedRotation(context, degrees); });
  });
  orientation->contentLayout()->addWidget(
      captionLabel(ScreenMappingTexts::kRotationClearsCalibration, orientation->content(), 0.78));
  layout->addWidget(orientation);
  if (shared.rating) layout->addWidget(captionLabel(*shared.rating, parent, 0.78));
  // Drawn only when compute() set an identify affordance for this drawing.
  if (drawn->screen.identify) addIdentify(layout, parent);
}

void SettingsConnectionWidget::addIdentify(QVBoxLayout* layout, QWidget* parent) {
  const auto& affordance = *drawn_->screen.identify;
  // An empty affordance adds no widget at all, not even a blank column.
  if (affordance.empty) return;
  auto* column = new QWidget(parent);
  auto* columnLayout = settingsColumn(column, 4, 6);
  if (affordance.showsRow) {
    auto* row = new QHBoxLayout;
    row->addWidget(emphasisedLabel(affordance.prompt, column, 0.95, QFont::Normal), 1);
    auto* start = connectionButton(affordance.button, column, false);
    QObject::connect(start, &QPushButton::clicked, this,
                     [this] { act([](const SettingsPageContext& context) { startIdentify(context); }); });
    row->addWidget(start);
    columnLayout->addLayout(row);
  }
  if (affordance.status) columnLayout->addWidget(captionLabel(*affordance.status, column, 0.78));
  layout->addWidget(column);
}

void SettingsConnectionWidget::addGate(QVBoxLayout* layout, QWidget* parent, const CalibrationReadinessView& gate) {
  // With no text nothing is added; with text but no button title, only the caption is shown.
  const auto text = gate.text();
  if (!text) return;
  layout->addWidget(captionLabel(*text, parent));
  const auto title = gate.buttonTitle();
  if (!title) return;
  auto* button = connectionButton(*title, parent, false);
  button->setEnabled(!gate.actionDisabled);
  QObject::connect(button, &QPushButton::clicked, this, [this, gate] {
    // The click lambda holds its own copy of the gate, and the inner action refers to that copy,
    // which is still alive while act() runs.
    act([&gate](const SettingsPageContext&) { gate.pressButton(); });
  });
  layout->addWidget(button, 0, Qt::AlignLeft);
}

void SettingsConnectionWidget::addCalibration(QVBoxLayout* layout, QWidget* parent) {
  const auto& section = *drawn_->screen.calibration;
  auto* header = symbolHeading(CalibrationSection::kTitle, CalibrationSection::kSymbol, parent);
  header->addStretch();
  // A saved calibration shows the Saved caption here and the Clear button below.
  if (section.saved) header->addWidget(captionLabel(CalibrationSection::kSaved, parent));
  layout->addLayout(header);
  layout->addWidget(captionLabel(section.instruction, parent, 0.78));
  if (section.gate) addGate(layout, parent, *section.gate);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->setContentsMargins(0, 2, 0, 0);
  auto* calibrate = connectionButton(section.calibrateTitle, parent, false);
  calibrate->setEnabled(section.calibrateEnabled);
  QObject::connect(calibrate, &QPushButton::clicked, this, [this] {
    // std::nullopt asks for the shared calibration; a binding row passes its own binding instead.
    act([](const SettingsPageContext& context) { startCalibrationWindow(context, std::nullopt); });
  });
  buttons->addWidget(calibrate);
  if (section.saved) {
    auto* clear = connectionButton(CalibrationSection::kClear, parent, false);
    clear->setFlat(true);
    QPalette red = clear->palette();
    // Red button text marks Clear as the destructive choice.
    red.setColor(QPalette::ButtonText, QColor(0xff, 0x3b, 0x30));
    clear->setPalette(red);
    QObject::connect(clear, &QPushButton::clicked, this,
                     [this] { act([](const SettingsPageContext& context) { clearSharedCalibration(context); }); });
    buttons->addWidget(clear);
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  if (section.message) layout->addWidget(captionLabel(*section.message, parent));
}

void SettingsConnectionWidget::addBindings(QVBoxLayout* layout, QWidget* parent) {
  const auto& section = *drawn_->screen.bindings;
  auto* header = symbolHeading(ScreenMappingTexts::kTitle, ScreenMappingTexts::kSymbol, parent);
  header->addStretch();
  if (section.showsDisplayNumbers) {
    auto* numbers = connectionButton(ScreenMappingTexts::kShowDisplayNumbers, parent);
    numbers->setEnabled(section.displayNumbersEnabled);
    QObject::connect(numbers, &QPushButton::clicked, this,
                     [this] { act([](const SettingsPageContext& context) { showDisplayNumbers(context); }); });
    header->addWidget(numbers);
  }
  layout->addLayout(header);
  layout->addWidget(captionLabel(section.instruction, parent));
  if (section.emptyOptionsText) layout->addWidget(captionLabel(*section.emptyOptionsText, parent));
  // Rows are built by index, so their callbacks can find them again in the captured drawing.
  for (std::size_t i = 0; i < section.rows.size(); ++i) addBindingRow(layout, parent, i);
  if (section.message) layout->addWidget(captionLabel(*section.message, parent));
}

void SettingsConnectionWidget::addBindingRow(QVBoxLayout* layout, QWidget* parent, std::size_t index) {
  const auto drawn = drawn_;
  const auto& row = drawn->screen.bindings->rows[index];
  auto* column = new QWidget(parent);
  auto* columnLayout = settingsColumn(column, 6);
  columnLayout->setContentsMargins(0, 4, 0, 4);
  auto* title = new QHBoxLayout;
  title->addWidget(emphasisedLabel(row.title, column, 0.95, QFont::DemiBold));
  if (row.lastTouched) {
    auto* last = new QLabel(qt(ScreenMappingTexts::kLastTouched), column);
    last->setFont(scaledFont(last->font(), 0.85, QFont::Normal));
    last->setForegroundRole(QPalette::Highlight);
    title->addWidget(last);
  }
  title->addStretch();
  columnLayout->addLayout(title);
  auto* picker = labelledPicker(ScreenMappingTexts::kDisplayPicker, columnLayout, column);
  for (std::size_t i = 0; i < row.choices.size(); ++i) {
    picker->addEntry(row.choices[i].label, row.choices[i].enabled);
    // The committed entry is the choice whose target equals the row's current binding target.
    if (row.choices[i].target == row.binding.target) picker->showCommitted(static_cast<int>(i));
  }
  picker->setEnabled(row.pickerEnabled);
  picker->setOnPopupHidden(redrawLater_);
  picker->setOnChoose([this, drawn, index](int choice) {
    const auto& drawnRow = drawn->screen.bindings->rows[index];
    // The bounds check uses the choices of the drawing this picker was built from, not the current
    // drawing.
    if (choice < 0 || choice >= static_cast<int>(drawnRow.choices.size())) return;
    act([&](const SettingsPageContext& context) {
      chooseBindingDisplay(context, *drawn->screen.bindings, drawnRow, drawnRow.choices[static_cast<std::size_t>(choice)].target);
    });
  });
  if (row.showsSlideHint) columnLayout->addWidget(captionLabel(ScreenMappingTexts::kRowSlideHint, column, 0.78));
  if (row.status) columnLayout->addWidget(captionLabel(*row.status, column, 0.78));
  if (row.targetOffered) {
    if (row.rating) columnLayout->addWidget(captionLabel(*row.rating, column, 0.78));
    // By the touchscreen, not the position: a row that moves keeps its groups.
    const auto key = "touchscreen" + std::to_string(row.binding.id.raw);
    auto* alignment = makeGroup(key + ".alignment", ScreenMappingTexts::kAlignmentGroup, column);
    auto* content = groupContent(alignment, 4);
    addDeviceCalibration(settingsColumn(content, 6), content, row);
    columnLayout->addWidget(alignment);
    auto* orientation = makeGroup(key + ".orientation", ScreenMappingTexts::kOrientationGroup, column);
    auto* rotation = rotationPicker(orientation->contentLayout(), orientation->content(), row.binding.rotation);
    rotation->setOnPopupHidden(redrawLater_);
    rotation->setOnChoose([this, drawn, index](int choice) {
      if (choice < 0 || choice >= static_cast<int>(kRotationChoices.size())) return;
      const auto degrees = kRotationChoices[static_cast<std::size_t>(choice)].degrees;
      act([&](const SettingsPageContext& context) {
        chooseBindingRotation(context, *drawn->screen.bindings, drawn->screen.bindings->rows[index], degrees);
      });
    });
    columnLayout->addWidget(orientation);
  }
  layout->addWidget(column);
}

void SettingsConnectionWidget::addDeviceCalibration(QVBoxLayout* layout, QWidget* parent, const BindingRow& row) {
  const auto& form = *row.calibration;
  if (form.showsInactiveNote) layout->addWidget(captionLabel(DeviceCalibrationForm::kInactiveNote, parent));
  addGate(layout, parent, form.gate);
  auto* buttons = new QWidget(parent);
  auto* buttonLayout = new QHBoxLayout(buttons);
  buttonLayout->setContentsMargins(0, 0, 0, 0);
  // Disabling the container also disables its buttons, whatever their own enabled state.
  buttons->setEnabled(form.rowEnabled);
  auto* calibrate = connectionButton(form.calibrateTitle, buttons, false);
  calibrate->setEnabled(form.calibrateEnabled);
  QObject::connect(calibrate, &QPushButton::clicked, this, [this, binding = row.binding] {
    act([&binding](const SettingsPageContext& context) { startCalibrationWindow(context, binding); });
  });
  buttonLayout->addWidget(calibrate);
  if (form.showsClear) {
    auto* clear = connectionButton(DeviceCalibrationForm::kClear, buttons, false);
    // Only the binding's id is captured, by value; clearDeviceCalibration receives it as the
    // token.
    QObject::connect(clear, &QPushButton::clicked, this, [this, token = row.binding.id] {
      act([token](const SettingsPageContext& context) { clearDeviceCalibration(context, token); });
    });
    buttonLayout->addWidget(clear);
  }
  buttonLayout->addStretch();
  layout->addWidget(buttons);
}

void SettingsConnectionWidget::addNaturalScroll(QVBoxLayout* layout, QWidget* parent) {
  // With no settings in the context, no checkbox is shown at all.
  if (!drawn_->natural.on) return;
  auto* natural = new QCheckBox(qt(SettingsConnectionTexts::kNaturalScroll), parent);
  natural->setChecked(*drawn_->natural.on);
  natural->setEnabled(drawn_->natural.enabled);
  // Through the coordinator, which refuses while touch tuning is locked; the redraw then shows
  // what the setting holds.
  QObject::connect(natural, &QCheckBox::toggled, this, [this](bool on) {
    // Goes through act(), so the page is rebuilt afterwards and the checkbox shows what the
    // setting actually holds, even after a refusal.
    act([on](const SettingsPageContext& context) { context.coordinator.setNaturalScrollDirection(on); });
  });
  layout->addWidget(natural);
}

}  // namespace orvelo
