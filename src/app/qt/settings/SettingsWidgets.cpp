/*
 * Builds the Settings page's widgets from their models. Each widget writes user changes straight
 * to its model through signal handlers, and repaints from the model in draw(), which blocks
 * signals or uses showCommitted so painting never writes back. The free helpers set the fonts,
 * colour role and margins the blocks share. GestureSettingsWidget builds its widgets once in the
 * constructor and keeps pointers to the switches, the pinch rows, the pickers and the slider rows,
 * which draw() then updates from the model.
 */
#include "app/qt/settings/SettingsWidgets.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/qt/ControlConventions.h"
#include "app/qt/QtText.h"
#include "app/qt/settings/SettingsPicker.h"

namespace orvelo {

QLabel* sectionHeading(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(qt(text), parent);
  // Scale 1.0 keeps the base size and changes only the weight.
  label->setFont(scaledFont(label->font(), 1.0, QFont::DemiBold));
  return label;
}

QLabel* captionLabel(std::string_view text, QWidget* parent, double scale) {
  auto* label = new QLabel(qt(text), parent);
  label->setFont(scaledFont(label->font(), scale, QFont::Normal));
  // PlaceholderText supplies the secondary colour from the palette.
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setWordWrap(true);
  return label;
}

QPushButton* captionButton(std::string_view text, QWidget* parent) {
  auto* button = new QPushButton(qt(text), parent);
  button->setFont(scaledFont(button->font(), 0.85, QFont::Normal));
  return button;
}

QVBoxLayout* settingsColumn(QWidget* widget, int spacing, int top) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, top, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// ---- Slider row ----

SettingsSliderRow::SettingsSliderRow(SettingsSlider& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(qt(model.spec().label), this);
  label->setFont(scaledFont(label->font(), 0.92, QFont::Normal));
  // Every row uses the same fixed label and value widths from SettingsSlider, so the sliders line
  // up in a column.
  label->setFixedWidth(static_cast<int>(SettingsSlider::kLabelWidth));
  slider_ = new QSlider(Qt::Horizontal, this);
  // The range is inclusive, so a tickCount of 10 gives 11 positions, from 0 to 10.
  slider_->setRange(0, model.tickCount());
  slider_->setAccessibleName(qt(model.spec().label));
  ignoreWheelUntilFocused(slider_);
  value_ = new QLabel(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The fixed-pitch font takes the point size of a 0.85-scaled caption, so the value digits keep
  // their width as they change.
  mono.setPointSizeF(scaledFont(value_->font(), 0.85, QFont::Normal).pointSizeF());
  value_->setFont(mono);
  value_->setFixedWidth(static_cast<int>(SettingsSlider::kValueWidth));
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setBuddy(slider_);
  row->addWidget(label, 0, Qt::AlignVCenter);
  row->addWidget(slider_, 1, Qt::AlignVCenter);
  row->addWidget(value_, 0, Qt::AlignVCenter);
  // Only the user's moves write: a redraw sets the position with the signals blocked.
  QObject::connect(slider_, &QSlider::valueChanged, this, [this](int ticks) { model_.moveTo(ticks); });
  // Paints the model's current value before the row is first shown.
  draw();
}

void SettingsSliderRow::draw() {
  // Without the blocker, setValue would emit valueChanged and call moveTo with the value just
  // read.
  const QSignalBlocker blocker(slider_);
  slider_->setValue(model_.ticks());
  value_->setText(qt(model_.formatted()));
}

// ---- Disclosure group ----

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  toggle_ = new QToolButton(this);
  setTitle(title);
  toggle_->setCheckable(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setAutoRaise(true);
  toggle_->setArrowType(Qt::RightArrow);
  content_ = new QWidget(this);
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(0, 0, 0, 0);
  // Hidden to match the unchecked toggle, so every group starts collapsed.
  content_->setVisible(false);
  column->addWidget(toggle_, 0, Qt::AlignLeft);
  column->addWidget(content_);
  // Runs on every change of the checked state, including one made by setExpanded; setting the same
  // state again emits nothing.
  QObject::connect(toggle_, &QToolButton::toggled, this, [this](bool expanded) {
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
    if (onToggle_) onToggle_(expanded);
  });
}

bool DisclosureGroup::isExpanded() const { return toggle_->isChecked(); }
void DisclosureGroup::setExpanded(bool expanded) { toggle_->setChecked(expanded); }
// A button takes "&" for a mnemonic; the title shows it as written ("Support & diagnostics").
void DisclosureGroup::setTitle(const QString& title) { toggle_->setText(QString(title).replace(u'&', QStringLiteral("&&"))); }

// ---- Gesture block ----

GestureSettingsWidget::GestureSettingsWidget(GestureSettingsTab& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(buildGestureBlock());
  column->addWidget(divider(this));
  column->addWidget(buildSensitivityBlock());
}

QCheckBox* GestureSettingsWidget::addSwitch(const GestureSettingsTab::Switch& entry, QWidget* parent) {
  auto* box = new QCheckBox(qt(entry.title), parent);
  // The lambda and switches_ both keep the address of entry, so entry must outlive this widget.
  switches_.emplace_back(box, &entry);
  QObject::connect(box, &QCheckBox::toggled, this, [this, &entry](bool on) { model_.setSwitch(entry, on); });
  return box;
}

QWidget* GestureSettingsWidget::buildGestureBlock() {
  auto* block = new QWidget(this);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(6);
  column->addWidget(sectionHeading(GestureSettingsTab::kGesturesTitle, block));
  // Each pair fills one line: the first switch sits on the left and the stretch pushes the second
  // to the right.
  for (const auto& pair : GestureSettingsTab::pairedSwitches()) {
    auto* row = new QHBoxLayout;
    row->addWidget(addSwitch(pair[0], block));
    row->addStretch();
    row->addWidget(addSwitch(pair[1], block));
    column->addLayout(row);
  }
  // Indents a row and records it in pinchRows_, so draw() shows or hides all pinch rows together.
  const auto indented = [&](QWidget* row) {
    row->setContentsMargins(static_cast<int>(GestureSettingsTab::kPinchRowIndent), 0, 0, 0);
    pinchRows_.push_back(row);
    column->addWidget(row);
  };
  auto* zoomRow = new QWidget(block);
  auto* zoomLayout = new QHBoxLayout(zoomRow);
  zoomLayout->setContentsMargins(0, 0, 0, 0);
  auto* zoomLabel = captionLabel(GestureSettingsTab::kZoomMethodLabel, zoomRow);
  zoomLayout->addWidget(zoomLabel);
  zoomLayout->addStretch();
  zoomPicker_ = new SettingsPicker(GestureSettingsTab::kZoomMethodLabel, SettingsPicker::Commit::eachStep, zoomRow);
  zoomPicker_->setFixedWidth(static_cast<int>(GestureSettingsTab::kZoomPickerWidth));
  for (const auto& choice : GestureSettingsTab::zoomChoices()) zoomPicker_->addEntry(choice.title, true);
  zoomLayout->addWidget(zoomPicker_);
  zoomLabel->setBuddy(zoomPicker_);
  // Only a user choice reaches this handler, so index is a real entry and not -1.
  zoomPicker_->setOnChoose([this](int index) { model_.chooseZoom(static_cast<std::size_t>(index)); });
  indented(zoomRow);

  status_ = new QWidget(block);
  auto* statusLayout = new QHBoxLayout(status_);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(6);
  dot_ = new QLabel(status_);
  // Fixed at 8 by 8 points; the 4-point radius set in draw() rounds it into a circle.
  dot_->setFixedSize(8, 8);
  // The status text beside it says the same.
  markDecorative(dot_);
  statusText_ = captionLabel("", status_);
  statusLayout->addWidget(dot_);
  statusLayout->addWidget(statusText_, 1);
  indented(status_);
  indented(captionLabel(GestureSettingsTab::kAutoCaption, block, 0.78));
  zoomStep_ = new SettingsSliderRow(model_.zoomStep(), block);
  indented(zoomStep_);
  auto* rotationRow = new QWidget(block);
  auto* rotationLayout = new QHBoxLayout(rotationRow);
  rotationLayout->setContentsMargins(0, 0, 0, 0);
  rotationLayout->addWidget(addSwitch(GestureSettingsTab::rotationSwitch(), rotationRow));
  indented(rotationRow);

  // These switches are added without indentation and are not in pinchRows_, so they are always
  // visible.
  for (const auto& entry : GestureSettingsTab::lowerSwitches()) column->addWidget(addSwitch(entry, block));
  auto* line = divider(block);
  line->setContentsMargins(0, 2, 0, 2);
  column->addWidget(line);
  auto* threeRow = new QHBoxLayout;
  auto* threeLabel = new QLabel(qt(GestureSettingsTab::kThreeFingerLabel), block);
  threeRow->addWidget(threeLabel);
  threeRow->addStretch();
  threeFingerPicker_ = new SettingsPicker(GestureSettingsTab::kThreeFingerLabel, SettingsPicker::Commit::eachStep, block);
  threeFingerPicker_->setFixedWidth(static_cast<int>(GestureSettingsTab::kThreeFingerPickerWidth));
  for (const auto& choice : GestureSettingsTab::threeFingerChoices()) threeFingerPicker_->addEntry(choice.title, true);
  threeFingerPicker_->setOnChoose([this](int index) { model_.chooseThreeFinger(static_cast<std::size_t>(index)); });
  threeLabel->setBuddy(threeFingerPicker_);
  threeRow->addWidget(threeFingerPicker_);
  column->addLayout(threeRow);
  // Kept so that draw() can show or hide it.
  swipeCaption_ = captionLabel(GestureSettingsTab::kSwipeCaption, block, 0.78);
  column->addWidget(swipeCaption_);
  return block;
}

QWidget* GestureSettingsWidget::buildSensitivityBlock() {
  auto* block = new QWidget(this);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(8);
  column->addWidget(sectionHeading(GestureSettingsTab::kSensitivityTitle, block));
  // One row for each slider the model lists, kept in sensitivity_ for draw().
  for (auto* row : model_.sensitivitySliders()) {
    sensitivity_.push_back(new SettingsSliderRow(*row, block));
    column->addWidget(sensitivity_.back());
  }
  return block;
}

void GestureSettingsWidget::draw() {
  auto& settings = model_.settings();
  for (const auto& [box, entry] : switches_) {
    // Without the blocker, setChecked would fire toggled and write the value back through
    // setSwitch.
    const QSignalBlocker blocker(box);
    // entry->setting is a pointer to a member of the settings; `.*` selects that field and get()
    // reads it.
    box->setChecked((settings.*(entry->setting)).get());
  }
  for (auto* row : pinchRows_) row->setVisible(model_.showsPinchRows());
  status_->setVisible(model_.showsAutoStatus());
  const auto status = model_.autoStatus();
  statusText_->setText(qt(status.text));
  // Green when the status reports green, orange otherwise.
  dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                          .arg(status.green ? QStringLiteral("#34c759") : QStringLiteral("#ff9500")));
  const auto select = [](SettingsPicker* picker, std::optional<std::size_t> index) {
    // An empty optional shows no entry (-1).
    picker->showCommitted(index ? static_cast<int>(*index) : -1);
  };
  select(zoomPicker_, model_.selectedZoomChoice());
  select(threeFingerPicker_, model_.selectedThreeFingerChoice());
  swipeCaption_->setVisible(model_.showsSwipeCaption());
  for (auto* row : sensitivity_) row->draw();
  zoomStep_->draw();
}

}  // namespace orvelo
