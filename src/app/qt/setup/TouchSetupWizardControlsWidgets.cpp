/*
 * Draws the setup wizard's live contact readout and its controls block from model values.
 * WizardContactReadoutWidget holds two rounded readout frames and shows one at a time: the
 * press-signal row or the touch-map panel, depending on which alternative setReadout receives.
 * TouchMapWidget keeps the last touch frame and the dot rectangles last drawn, so each new frame
 * repaints only the pixels of dots that moved, over an opaque underlay computed with paintedOver.
 * TouchSetupWizardControlsWidget keeps a copy of the last WizardControls it drew and rebuilds the
 * footer buttons only when the footer changes. It hands those buttons to ActionArea, which places
 * them in a row or a column depending on its width. Button clicks and Ctrl+Return send their
 * actions through the run callback given at construction.
 */
#include "app/qt/setup/TouchSetupWizardControlsWidgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRegion>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/qt/ControlConventions.h"
#include "app/qt/QtText.h"

namespace orvelo {

namespace {

const QColor kContactGreen(52, 199, 89);
constexpr int kPanelPadding = 12;     // points
constexpr int kSignalSymbolSize = 20;  // points
// Alpha fractions passed to withAlpha for the readout fill, the map panel's border and an unlit
// contact dot.
constexpr double kFillOpacity = 0.06;
constexpr double kBorderOpacity = 0.45;
constexpr double kUnlitDotOpacity = 0.18;

// Works on a copy of the colour, so the caller's colour keeps its alpha; opacity is a fraction
// from 0 to 1.
QColor withAlpha(QColor colour, double opacity) {
  colour.setAlphaF(static_cast<float>(opacity));
  return colour;
}

// The readout frames' fill, from the text colour.
QColor readoutFill(const QColor& text) { return withAlpha(text, kFillOpacity); }

// Formats a colour for a style sheet, with alpha as the 0 to 255 integer: a colour at alpha
// fraction 0.45 comes out with an alpha of about 115.
QString rgba(const QColor& colour) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

// A frame with the readout's faint rounded fill (and, for the map panel, a thin border).
QFrame* readoutFrame(const QString& name, bool bordered, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  // The colours are read from the frame's palette once, when it is built; the style sheet text is
  // not rebuilt afterwards.
  const QColor primary = frame->palette().color(QPalette::WindowText);
  // The object-name selector limits the rule to this frame, so the labels and buttons inside it do
  // not inherit the fill or the radius.
  QString style = QStringLiteral("#%1 { background: %2; border-radius: 12px; ").arg(name, rgba(readoutFill(primary)));
  if (bordered) {
    const QColor secondary = frame->palette().color(QPalette::PlaceholderText);
    style += QStringLiteral("border: 1px solid %1; ").arg(rgba(withAlpha(secondary, kBorderOpacity)));
  }
  // The rule's closing brace goes on last, after the optional border.
  frame->setStyleSheet(style + QStringLiteral("}"));
  return frame;
}

// The press signal's symbol: a ring, with a filled centre in the accent colour once pressed.
class SignalSymbol final : public QWidget {
 public:
  explicit SignalSymbol(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSignalSymbolSize, kSignalSymbolSize);
    // The line beside it says the same.
    markDecorative(this);
  }
  // Repaints only when the symbol changes, so repeated readouts with the same symbol cost no
  // paint.
  void setSymbol(WizardPressSignal::Symbol symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool filled = symbol_ == WizardPressSignal::Symbol::filledCircle;
    const QColor colour = filled ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    // The 1.5 inset keeps the 1.6-wide pen inside the widget, because the stroke reaches 0.8 to
    // each side of the path. In the 20-point symbol the ring is 17 across.
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(colour, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (!filled) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The centre disc is inset 4 more on each side: 9 across inside the 17 ring.
    painter.drawEllipse(ring.adjusted(4, 4, -4, -4));
  }

 private:
  WizardPressSignal::Symbol symbol_ = WizardPressSignal::Symbol::circle;
};

// One contact dot: green while lit, else the text colour at 18 %.
class ContactDot final : public QWidget {
 public:
  explicit ContactDot(QWidget* parent) : QWidget(parent) {
    // The model's diameter is truncated to whole pixels for the fixed size.
    const int size = static_cast<int>(WizardContactIndicators::kDotDiameter);
    setFixedSize(size, size);
    // The status beside the dots says how many are down.
    markDecorative(this);
  }
  // Skips the repaint when the state is unchanged; setReadout calls this for every dot on every
  // frame.
  void setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
  }
  bool lit() const { return lit_; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lit_ ? kContactGreen : withAlpha(palette().color(QPalette::WindowText), kUnlitDotOpacity));
    painter.drawEllipse(rect());
  }

 private:
  bool lit_ = false;
};

}  // namespace

// Each channel is top × alpha + bottom × (1 − alpha), rounded. A white top at alpha 150 (fraction
// about 0.588) over a bottom channel of 200 gives 150 + 82.4, so 232. The bottom's alpha is
// ignored and the result is always opaque.
QColor paintedOver(const QColor& top, const QColor& bottom) {
  const double alpha = top.alphaF();
  const auto mix = [alpha](int upper, int lower) {
    return static_cast<int>(std::lround(upper * alpha + lower * (1 - alpha)));
  };
  return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

// ---- Touch map ----

TouchMapWidget::TouchMapWidget(QWidget* parent) : QWidget(parent) {
  // A picture of the contacts the texts of the panel count.
  markDecorative(this);
  // Only the width follows the layout; setReadout sets the height from the model.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

namespace {

// A dot's pixels, with one more all round for the antialiased edge.
QRect dotPixels(const Rect& dot) {
  // Rounds outward to whole pixels, then grows one pixel each way. A dot at (10.4, 5.6) of 8 × 8
  // covers pixels x 10 to 18 and y 5 to 13; its dirty rectangle is x 9 to 19 and y 4 to 14.
  return QRectF(dot.origin.x, dot.origin.y, dot.width(), dot.height()).toAlignedRect().adjusted(-1, -1, 1, 1);
}

}  // namespace

// Only the pixels of the dots that moved are painted again: the map lies on translucent frames,
// so whatever it marks dirty is painted again from the window's background up, up to 60 times a
// second while contacts move.
void TouchMapWidget::setPoints(TouchFrame points) {
  points_ = std::move(points);
  // The dots are worked out at the widget's current size; an identical list means nothing on
  // screen changes, so no repaint is asked for.
  auto dots = TouchSetupWizardReadout::touchMapDots(points_, surface());
  if (dots == drawnDots_) return;
  QRegion dirty;
  // Both the old and the new rectangles are dirtied: the old ones erase a dot that moved and the
  // new ones draw it.
  for (const Rect& dot : drawnDots_) dirty += dotPixels(dot);
  for (const Rect& dot : dots) dirty += dotPixels(dot);
  // Stored before painting, so the next call compares against what was asked for even if
  // paintEvent has not run yet.
  drawnDots_ = std::move(dots);
  update(dirty);
}

void TouchMapWidget::setUnderlay(const QColor& colour) {
  QPalette own = palette();
  own.setColor(backgroundRole(), colour);
  setPalette(own);
  // With automatic fill on, the dirty region is filled with this opaque colour before the dots are
  // painted over it.
  setAutoFillBackground(true);
}

Size TouchMapWidget::surface() const { return {static_cast<double>(width()), static_cast<double>(height())}; }

void TouchMapWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Highlight));
  // At the size now: a resize paints the whole map.
  drawnDots_ = TouchSetupWizardReadout::touchMapDots(points_, surface());
  for (const Rect& dot : drawnDots_) painter.drawEllipse(QRectF(dot.origin.x, dot.origin.y, dot.width(), dot.height()));
}

// ---- Live readout ----

WizardContactReadoutWidget::WizardContactReadoutWidget(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  // The press-signal frame has no border; only the map panel is bordered.
  auto* signal = readoutFrame(QStringLiteral("wizardPressSignal"), false, this);
  auto* signalRow = new QHBoxLayout(signal);
  signalRow->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  signalRow->setSpacing(10);
  signalSymbol_ = new SignalSymbol(signal);
  signalText_ = new QLabel(signal);
  // Stretches on both sides centre the symbol and its text in the frame.
  signalRow->addStretch();
  signalRow->addWidget(signalSymbol_);
  signalRow->addWidget(signalText_);
  signalRow->addStretch();
  signal_ = signal;
  column->addWidget(signal_);

  auto* panel = readoutFrame(QStringLiteral("wizardTouchPanel"), true, this);
  auto* panelColumn = new QVBoxLayout(panel);
  panelColumn->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  panelColumn->setSpacing(8);
  title_ = new QLabel(panel);
  // The panel title is drawn at 85 % of the body font size, medium weight.
  title_->setFont(scaledFont(title_->font(), 0.85, QFont::Medium));
  title_->setAlignment(Qt::AlignCenter);
  map_ = new TouchMapWidget(panel);
  previewLine_ = new QLabel(panel);
  previewLine_->setAlignment(Qt::AlignCenter);
  panelColumn->addWidget(title_);
  panelColumn->addWidget(map_);
  panelColumn->addWidget(previewLine_);

  indicators_ = new QWidget(panel);
  auto* dotRow = new QHBoxLayout(indicators_);
  dotRow->setContentsMargins(0, 0, 0, 0);
  dotRow->setSpacing(10);
  dotRow->addStretch();
  // One ContactDot per indicator slot, created once; setReadout only switches them on or off.
  for (int dot = 0; dot < WizardContactIndicators::kDotCount; ++dot) {
    dots_.push_back(new ContactDot(indicators_));
    dotRow->addWidget(dots_.back());
  }
  status_ = new QLabel(indicators_);
  // The left margin sets the status text 8 pixels away from the last dot.
  status_->setContentsMargins(8, 0, 0, 0);
  dotRow->addWidget(status_);
  dotRow->addStretch();
  panelColumn->addWidget(indicators_);
  panel_ = panel;
  column->addWidget(panel_);
  // Set once from the live title; the titles that setReadout shows do not change it.
  panel_->setAccessibleName(qt(WizardTouchMapPanel::kLiveTitle));
}

void WizardContactReadoutWidget::setUnderlay(const QColor& colour) {
  // The map lies on the panel, which lies on the card, so its underlay is the panel's faint fill
  // composed over the card colour.
  map_->setUnderlay(paintedOver(readoutFill(panel_->palette().color(QPalette::WindowText)), colour));
}

// isHidden reports the explicit hide set by setReadout, even while the whole widget is off screen.
bool WizardContactReadoutWidget::showsPressSignal() const { return !signal_->isHidden(); }

void WizardContactReadoutWidget::setReadout(const WizardContactReadout& readout) {
  if (const auto* signal = std::get_if<WizardPressSignal>(&readout)) {
    // signalSymbol_ is stored as a QWidget pointer but was created as a SignalSymbol in the
    // constructor.
    static_cast<SignalSymbol*>(signalSymbol_)->setSymbol(signal->symbol);
    signalText_->setText(qt(signal->text));
    panel_->hide();
    signal_->show();
    return;
  }
  const auto& panel = std::get<WizardTouchMapPanel>(readout);
  title_->setText(qt(panel.title));
  // The model's height is truncated to whole pixels. paintEvent recomputes the dots at whatever
  // size the map has when it paints.
  map_->setFixedHeight(static_cast<int>(panel.mapHeight));
  map_->setPoints(panel.points);
  previewLine_->setVisible(panel.previewLine.has_value());
  // When there is no preview line, the hidden label's text is cleared to empty.
  previewLine_->setText(qt(panel.previewLine.value_or(std::string())));
  indicators_->setVisible(panel.indicators.has_value());
  if (panel.indicators) {
    // Lights dot i from lit[i] for each dot made in the constructor, so lit must have at least
    // that many entries.
    for (std::size_t dot = 0; dot < dots_.size(); ++dot) static_cast<ContactDot*>(dots_[dot])->setLit(panel.indicators->lit[dot]);
    status_->setText(qt(panel.indicators->status));
  }
  signal_->hide();
  panel_->show();
}

// ---- Controls block ----

// The footer's action buttons: a row when it fits, else a trailing column. Both lie over the
// room the hidden sizing buttons reserve, aligned at the bottom trailing corner.
class TouchSetupWizardControlsWidget::ActionArea final : public QWidget {
 public:
  // The probe button is never shown; it only measures how wide a title makes a button and how tall
  // a button is.
  explicit ActionArea(QWidget* parent) : QWidget(parent), probe_(new QPushButton(this)) {
    probe_->hide();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width is turned on so the parent layout asks for the height at a given width: a
    // stacked column is taller than a row.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // The items as drawn; the area owns them.
  void setItems(std::vector<QWidget*> items) {
    items_ = std::move(items);
    // Items are shown here; place sets their geometry because the area has no layout of its own.
    for (QWidget* item : items_) item->show();
    updateGeometry();
    place();
  }
  const std::vector<QWidget*>& items() const { return items_; }
  // The width a button needs for the widest of `titles`.
  int buttonWidth(const std::vector<std::string_view>& titles) const {
    int widest = 0;
    for (const auto title : titles) {
      // The probe takes each title in turn, and its size hint gives the style's width for that
      // text.
      probe_->setText(qt(title));
      widest = std::max(widest, probe_->sizeHint().width());
    }
    return widest;
  }
  bool stacked() const { return stacked_; }

  QSize sizeHint() const override { return {rowWidth(), rowHeight()}; }
  // The minimum is the column width, so the layout may narrow the area until the buttons have to
  // stack.
  QSize minimumSizeHint() const override { return {columnWidth(), rowHeight()}; }
  bool hasHeightForWidth() const override { return true; }
  // If the row needs 300 and the width is 250, the column height is returned.
  int heightForWidth(int width) const override { return width >= rowWidth() ? rowHeight() : columnHeight(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  static constexpr int kRowSpacing = static_cast<int>(TouchSetupWizardFooter::kRowSpacing);
  static constexpr int kColumnSpacing = static_cast<int>(TouchSetupWizardFooter::kColumnSpacing);

  // The larger of the hint and the minimum width, so the observation width set in makeButton is
  // counted.
  static int widthOf(const QWidget* item) { return std::max(item->sizeHint().width(), item->minimumWidth()); }
  int itemHeight() const { return probe_->sizeHint().height(); }
  const std::vector<int>& sizingWidths() const {
    // Measured on first use and cached, giving one width per group of titles in the sizing group.
    if (sizingWidths_.empty()) {
      for (const auto& titles : TouchSetupWizardFooter::sizingGroup()) sizingWidths_.push_back(buttonWidth(titles));
    }
    return sizingWidths_;
  }
  // Lengths of 80 and 100 with spacing 12 give 192; an empty list gives 0 rather than a negative
  // spacing.
  static int spanOf(const std::vector<int>& lengths, int spacing) {
    int total = 0;
    for (const int length : lengths) total += length;
    return lengths.empty() ? 0 : total + spacing * static_cast<int>(lengths.size() - 1);
  }
  std::vector<int> itemWidths() const {
    std::vector<int> widths;
    for (const QWidget* item : items_) widths.push_back(widthOf(item));
    return widths;
  }
  // The row is never narrower than the hidden sizing buttons' row, so the area keeps their room.
  int rowWidth() const { return std::max(spanOf(itemWidths(), kRowSpacing), spanOf(sizingWidths(), kRowSpacing)); }
  int rowHeight() const { return itemHeight(); }
  int columnWidth() const {
    int widest = 0;
    for (const int width : itemWidths()) widest = std::max(widest, width);
    for (const int width : sizingWidths()) widest = std::max(widest, width);
    return widest;
  }
  int visibleColumnHeight() const {
    return spanOf(std::vector<int>(items_.size(), itemHeight()), kColumnSpacing);
  }
  int columnHeight() const {
    // The column is at least as tall as the column the sizing buttons would need.
    return std::max(visibleColumnHeight(), spanOf(std::vector<int>(sizingWidths().size(), itemHeight()), kColumnSpacing));
  }

  void place() {
    // The area stacks as soon as the width falls short of the full row, the reserved sizing row
    // included.
    stacked_ = width() < rowWidth();
    // The column is taller than the row: the height follows the width through the parent's
    // layout, which reads a minimum height more reliably than a height for a width.
    const int needed = heightForWidth(width());
    // Set only on change, to avoid a geometry update on every resize.
    if (minimumHeight() != needed) setMinimumHeight(needed);
    const int h = itemHeight();
    if (!stacked_) {
      // In a row the items are laid from the right edge leftwards in reverse order, so the last
      // item sits in the trailing corner, each along the bottom edge.
      int right = width();
      for (auto item = items_.rbegin(); item != items_.rend(); ++item) {
        const int w = widthOf(*item);
        (*item)->setGeometry(right - w, height() - h, w, h);
        right -= w + kRowSpacing;
      }
      return;
    }
    // The column starts so its last item ends at the bottom. Two items 30 high with spacing 8 in a
    // height of 100 start at 32 and 70.
    int y = height() - visibleColumnHeight();
    for (QWidget* item : items_) {
      // Each item is capped at the area's width and aligned right.
      const int w = std::min(widthOf(item), width());
      item->setGeometry(width() - w, y, w, h);
      y += h + kColumnSpacing;
    }
  }

  QPushButton* probe_;
  // The widths of the hidden sizing buttons, measured once.
  mutable std::vector<int> sizingWidths_;
  std::vector<QWidget*> items_;
  bool stacked_ = false;
};

TouchSetupWizardControlsWidget::TouchSetupWizardControlsWidget(Run run, std::function<void()> pressCapture,
                                                               QWidget* parent)
    : QWidget(parent), run_(std::move(run)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  extra_ = new QPushButton(this);
  // Reads drawn_ at click time, so the action is the one from the latest controls drawn.
  connect(extra_, &QPushButton::clicked, this, [this] {
    if (drawn_ && drawn_->extra) run_(drawn_->extra->action);
  });
  column->addWidget(extra_, 0, Qt::AlignRight);

  auto* captureRow = new QHBoxLayout;
  capture_ = new QPushButton(this);
  connect(capture_, &QPushButton::clicked, this, std::move(pressCapture));
  captureRow->addWidget(capture_);
  captureRow->addStretch();
  column->addLayout(captureRow);

  area_ = new ActionArea(this);
  column->addWidget(area_);

  // The shortcut works anywhere in the window and presses the default through pressDefault.
  ctrlReturn_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  ctrlReturn_->setContext(Qt::WindowShortcut);
  connect(ctrlReturn_, &QShortcut::activated, this, [this] { pressDefault(); });
}

QPushButton* TouchSetupWizardControlsWidget::makeButton(const WizardButton& button, QWidget* parent) {
  auto* widget = new QPushButton(qt(button.title), parent);
  // The prominent button becomes the dialog default and takes the highlight colours as its face.
  if (button.style == WizardButton::Style::borderedProminent) {
    widget->setDefault(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
    widget->setPalette(palette);
  }
  if (button.observationLabel) {
    std::vector<std::string_view> titles(TouchSetupWizardFooter::kObservationTitles.begin(),
                                         TouchSetupWizardFooter::kObservationTitles.end());
    // An observation button keeps the width of its widest possible title, so it does not resize as
    // its title changes.
    widget->setMinimumWidth(area_->buttonWidth(titles));
  }
  widget->setEnabled(button.enabled);
  // The action is copied into the handler, so the click still runs it after the model value is
  // gone.
  const auto action = button.action;
  connect(widget, &QPushButton::clicked, this, [this, action] { run_(action); });
  return widget;
}

void TouchSetupWizardControlsWidget::setControls(const WizardControls& controls) {
  // Identical controls draw nothing; the copy in drawn_ is the reference.
  if (drawn_ == controls) return;
  extra_->setVisible(controls.extra.has_value());
  if (controls.extra) {
    extra_->setText(qt(controls.extra->title));
    extra_->setEnabled(controls.extra->enabled);
  }
  capture_->setText(qt(controls.capture.title()));
  capture_->setToolTip(qt(controls.capture.toolTip()));
  // The footer is rebuilt on the first call or when it differs. The extra and capture buttons are
  // updated in place on every call.
  if (!drawn_ || drawn_->footer != controls.footer) {
    const auto focus = FocusPlace::of(area_);
    const auto old = area_->items();
    // Out of the place the focus is looked for in, still on screen until it has found it.
    for (QWidget* item : old) item->setFocusPolicy(Qt::NoFocus);
    std::vector<QWidget*> items;
    for (const auto& button : controls.footer.buttons) items.push_back(makeButton(button, area_));
    // The previous busy widget is among the old items and is deleted with them below.
    busy_ = nullptr;
    if (controls.footer.busyLabel) {
      busy_ = new QWidget(area_);
      auto* row = new QHBoxLayout(busy_);
      row->setContentsMargins(0, 0, 0, 0);
      auto* spinner = new QProgressBar(busy_);
      // A range of 0 to 0 makes the progress bar an indeterminate busy animation.
      spinner->setRange(0, 0);
      spinner->setTextVisible(false);
      spinner->setFixedWidth(32);
      row->addWidget(spinner);
      row->addWidget(new QLabel(qt(*controls.footer.busyLabel), busy_));
      busy_->setAccessibleName(qt(*controls.footer.busyLabel));
      items.push_back(busy_);
    }
    area_->setItems(std::move(items));
    focus.restoreIn(area_);
    // Pressing a button may redraw the row: the old buttons go on the next turn of the loop.
    for (QWidget* item : old) {
      item->hide();
      item->deleteLater();
    }
    applyControlConventions(this);
  }
  // Keeps a copy for the extra button's handler, pressDefault and drawnCapture.
  drawn_ = controls;
}

void TouchSetupWizardControlsWidget::pressDefault() {
  // Before the first setControls, and when no enabled button is marked for Ctrl+Return, nothing
  // runs; otherwise the first such button's action runs.
  if (!drawn_) return;
  for (const auto& button : drawn_->footer.buttons) {
    if (button.ctrlReturn && button.enabled) {
      run_(button.action);
      return;
    }
  }
}

QPushButton* TouchSetupWizardControlsWidget::button(std::string_view title) const {
  // The extra button is checked first, and only while it is shown; titles are compared as
  // displayed text.
  if (!extra_->isHidden() && extra_->text() == qt(title)) return extra_;
  for (QPushButton* button : footerButtons()) {
    if (button->text() == qt(title)) return button;
  }
  return nullptr;
}

std::vector<QPushButton*> TouchSetupWizardControlsWidget::footerButtons() const {
  std::vector<QPushButton*> buttons;
  for (QWidget* item : area_->items()) {
    // qobject_cast leaves out the busy indicator, which is not a push button.
    if (auto* button = qobject_cast<QPushButton*>(item)) buttons.push_back(button);
  }
  return buttons;
}

bool TouchSetupWizardControlsWidget::isStacked() const { return area_->stacked(); }

}  // namespace orvelo
