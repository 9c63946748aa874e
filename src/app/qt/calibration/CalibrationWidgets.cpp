/*
 * Draws the full-screen calibration overlay and the readiness gate from their models.
 * CalibrationViewWidget builds its card once in the constructor. After that, render() reads the
 * whole CalibrationView each time and sets every text, visibility and default button, then
 * re-places the card. render() runs once at construction, on each model change, and through
 * UiRefresh while the widget is visible. Presses on the capture button or its shortcut act on
 * drawnCapture_, the control as last rendered. CalibrationReadinessViewWidget keeps its view by
 * value, and setView swaps it and redraws.
 */
#include "app/qt/calibration/CalibrationWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "app/panel/ContentView.h"
#include "app/qt/QtText.h"

namespace orvelo {

namespace {

const QColor kMarkerRed(255, 59, 48);
const QColor kDoneGreen(52, 199, 89);
const QColor kCautionOrange(255, 149, 0);
constexpr int kDimAlpha = 77;  // 30 % black
constexpr double kDotSize = 16;   // points
constexpr double kCrossReach = 10;  // points from the marker's centre

// One progress dot: green with a check mark once its corner is captured, the accent colour for
// the corner awaited, else grey at 30 %. Clicks go to the model, which ignores all but green.
class ProgressDot final : public QWidget {
 public:
  // The press callback runs on a left-button release inside the dot. kDotSize truncated to int
  // gives a 16 by 16 square, and paintEvent fills all of it.
  ProgressDot(std::function<void()> pressed, QWidget* parent) : QWidget(parent), pressed_(std::move(pressed)) {
    setFixedSize(static_cast<int>(kDotSize), static_cast<int>(kDotSize));
  }
  void setDot(CalibrationView::Dot dot) {
    dot_ = dot;
    // Only a captured dot shows the pointing hand. Other dots still pass their clicks to the
    // model.
    setCursor(dot == CalibrationView::Dot::captured ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Any state other than captured or pending keeps the palette's Highlight colour.
    QColor fill = palette().color(QPalette::Highlight);
    if (dot_ == CalibrationView::Dot::captured) fill = kDoneGreen;
    if (dot_ == CalibrationView::Dot::pending) {
      fill = QColor(Qt::gray);
      fill.setAlphaF(0.3);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    // Only captured dots get the white check mark.
    if (dot_ != CalibrationView::Dot::captured) return;
    QPen check(Qt::white, 1.6);
    check.setCapStyle(Qt::RoundCap);
    painter.setPen(check);
    const double w = width();
    // The check's points scale with the width; width also serves for y because the dot is square.
    // At w = 16 they are (4.48, 8.32), (7.04, 10.88) and (11.52, 5.44).
    painter.drawPolyline(QPolygonF({QPointF(w * 0.28, w * 0.52), QPointF(w * 0.44, w * 0.68), QPointF(w * 0.72, w * 0.34)}));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release after dragging off the dot does not press it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) pressed_();
  }

 private:
  std::function<void()> pressed_;
  CalibrationView::Dot dot_ = CalibrationView::Dot::pending;
};

// Edits a copy of the label's palette, so only WindowText changes and the other roles stay as they
// were.
void setColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// Shared by the status line, the warnings and the save error: 0.85 of the label's font, centred
// and wrapped.
QLabel* captionLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(scaledFont(label->font(), 0.85, QFont::Normal));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

CalibrationViewWidget::CalibrationViewWidget(std::shared_ptr<CalibrationView> model, UiRefresh& refresh, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  // Without an opaque background, only what paintEvent draws covers the area, including the
  // translucent dim layer.
  setAttribute(Qt::WA_TranslucentBackground);
  card_ = buildCard();
  // The Subscription member keeps this callback registered for as long as it holds it.
  changed_ = model_->subscribeChanged([this] { render(); });
  // UiRefresh asks isShown first, so a hidden overlay is neither refreshed nor redrawn.
  refreshView_ = refresh.addView({
      .isShown = [this] { return isVisible(); },
      .refresh = [this] {
        // May close the window; the widget stays until the window goes, on the main loop.
        model_->refresh();
        render();
      },
  });
  // The first drawing, so the card matches the model before any change arrives.
  render();
}

QWidget* CalibrationViewWidget::buildCard() {
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("calibrationCard"));
  card->setStyleSheet(QStringLiteral("#calibrationCard { background: rgba(246, 246, 246, 225); border-radius: 16px; }"));
  card->setMinimumWidth(360);
  card->setMaximumWidth(560);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(30, 30, 30, 30);
  column->setSpacing(16);
  // With SetFixedSize the card takes its layout's size hint, bounded by the 360 and 560 width
  // limits, so adjustSize in placeCard fits it to the current texts.
  column->setSizeConstraint(QLayout::SetFixedSize);

  auto* title = new QLabel(qt(CalibrationView::kTitle), card);
  title->setFont(scaledFont(title->font(), 1.35, QFont::Normal));
  title->setAlignment(Qt::AlignCenter);
  instruction_ = new QLabel(card);
  instruction_->setFont(scaledFont(instruction_->font(), 1.0, QFont::Bold));
  instruction_->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  column->addWidget(instruction_);

  auto* dotRow = new QHBoxLayout;
  dotRow->setSpacing(12);
  dotRow->addStretch();
  for (std::size_t corner = 0; corner < dots_.size(); ++corner) {
    // Each dot captures its own index, so presses reach pressDot with 0 to 3.
    dots_.at(corner) = new ProgressDot([this, corner] { model_->pressDot(static_cast<std::int64_t>(corner)); }, card);
    dotRow->addWidget(dots_.at(corner));
  }
  dotRow->addStretch();
  column->addLayout(dotRow);

  status_ = captionLabel(card);
  warnings_ = captionLabel(card);
  saveError_ = captionLabel(card);
  // The text is set once here; render only shows or hides the label.
  saveError_->setText(qt(CalibrationView::kSaveFailed));
  setColour(saveError_, kCautionOrange);
  column->addWidget(status_);
  column->addWidget(warnings_);
  column->addWidget(saveError_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(20);
  cancel_ = new QPushButton(qt(CalibrationView::kCancel), card);
  capture_ = new QPushButton(card);
  tryCenter_ = new QPushButton(qt(CalibrationView::kTryCenterAgain), card);
  retryAll_ = new QPushButton(qt(CalibrationView::kRetryAll), card);
  // "&&": a single ampersand would mark a mnemonic.
  save_ = new QPushButton(qt(CalibrationView::kSaveAndClose).replace(QLatin1Char('&'), QStringLiteral("&&")), card);
  buttons->addStretch();
  for (auto* button : {cancel_, capture_, tryCenter_, retryAll_, save_}) {
    // No button becomes the default merely by taking focus; the only defaults are the ones render
    // sets.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  column->addLayout(buttons);

  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });
  // The button asks for the opposite of what it shows, not of the state at the press: a state
  // that changed since the last drawing must not turn the press around.
  QObject::connect(capture_, &QPushButton::clicked, this, [this] { drawnCapture_.press(model_->coordinator()); });
  // WindowShortcut fires while the overlay's window is active and takes the same path as the
  // capture button.
  auto* pause = new QShortcut(QKeySequence(qt(TouchCaptureControl::kShortcut)), this);
  pause->setContext(Qt::WindowShortcut);
  QObject::connect(pause, &QShortcut::activated, this, [this] { drawnCapture_.press(model_->coordinator()); });
  QObject::connect(tryCenter_, &QPushButton::clicked, this, [this] { model_->tryCenterAgain(); });
  QObject::connect(retryAll_, &QPushButton::clicked, this, [this] { model_->resetCalibration(); });
  QObject::connect(save_, &QPushButton::clicked, this, [this] { model_->saveAndClose(); });
  return card;
}

void CalibrationViewWidget::render() {
  const auto& model = *model_;
  instruction_->setText(qt(model.instruction()));
  for (std::size_t corner = 0; corner < dots_.size(); ++corner) {
    // Every entry in dots_ was created as a ProgressDot in buildCard, so the cast matches.
    static_cast<ProgressDot*>(dots_.at(corner))->setDot(model.dot(static_cast<std::int64_t>(corner)));
  }

  const auto status = model.statusLine();
  status_->setVisible(status.has_value());
  if (status) {
    using Style = CalibrationView::StatusLine::Style;
    status_->setText(qt(status->text));
    // Verified lines use 0.92 of the widget's own font, and every other style uses 0.85.
    const double scale = status->style == Style::verified ? 0.92 : 0.85;
    status_->setFont(scaledFont(font(), scale, QFont::Normal));
    // Guidance and mismatch share the orange.
    switch (status->style) {
      case Style::guidance:
      case Style::mismatch: setColour(status_, kCautionOrange); break;
      case Style::verified: setColour(status_, kDoneGreen); break;
      case Style::hint: setColour(status_, palette().color(QPalette::PlaceholderText)); break;
    }
  }
  const auto warnings = model.warnings();
  warnings_->setVisible(warnings.has_value());
  if (warnings) {
    warnings_->setText(qt(warnings->text));
    // Invalid warnings are red; other warnings are orange.
    setColour(warnings_, warnings->invalid ? kMarkerRed : kCautionOrange);
  }
  saveError_->setVisible(model.saveError());

  // Rebuilt on each render from the coordinator's paused flag. The title, the tool tip and later
  // presses all use this copy.
  drawnCapture_ = TouchCaptureControl{model.coordinator().status().capture.paused};
  capture_->setText(qt(drawnCapture_.title()));
  capture_->setToolTip(qt(drawnCapture_.toolTip()));
  using Buttons = CalibrationView::ResultButtons;
  const auto result = model.resultButtons();
  // retryCentre shows Try Centre Again and Retry All, retryAll shows only Retry All, save shows
  // only Save, and any other value hides all three.
  tryCenter_->setVisible(result == Buttons::retryCentre);
  retryAll_->setVisible(result == Buttons::retryCentre || result == Buttons::retryAll);
  save_->setVisible(result == Buttons::save);
  // The prominent button of the moment.
  tryCenter_->setDefault(result == Buttons::retryCentre);
  // At most one of the three is default, since they test distinct values.
  retryAll_->setDefault(result == Buttons::retryAll);
  save_->setDefault(result == Buttons::save);

  // New texts change the card's size, so its position is computed again.
  placeCard();
  update();
}

void CalibrationViewWidget::placeCard() {
  card_->adjustSize();
  // For example, a 1920 by 1080 widget with a 400 by 300 card gives x = 760, and y = 390 when
  // centred or 16 when cardAtTop holds.
  const int x = (width() - card_->width()) / 2;
  const int y = model_->cardAtTop() ? 16 : (height() - card_->height()) / 2;
  card_->move(x, y);
}

void CalibrationViewWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The dim layer covers the whole widget on each paint. The card is a child widget, so it paints
  // on top.
  painter.fillRect(rect(), QColor(0, 0, 0, kDimAlpha));
  if (!model_->showsMarker()) return;
  // The marker's centre comes from the current step and the widget's size in pixels.
  const Point centre = CalibrationView::cornerPosition(model_->step(), {static_cast<double>(width()), static_cast<double>(height())});
  const QPointF at(centre.x, centre.y);
  const double radius = CalibrationView::kMarkerSize / 2;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kMarkerRed, 3));
  // Inset by half the 3-pixel pen, so the ring's outer edge lies on kMarkerSize / 2.
  painter.drawEllipse(at, radius - 1.5, radius - 1.5);
  painter.setPen(QPen(kMarkerRed, 2));
  // The cross arms reach kCrossReach on each side of the centre, 20 across in all.
  painter.drawLine(at - QPointF(kCrossReach, 0), at + QPointF(kCrossReach, 0));
  painter.drawLine(at - QPointF(0, kCrossReach), at + QPointF(0, kCrossReach));
}

void CalibrationViewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The card's place depends on the widget's size, so a resize moves it again.
  placeCard();
}

void CalibrationViewWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The model hears that it appeared before the refresh that follows.
  model_->appear();
  model_->refresh();
}

CalibrationReadinessViewWidget::CalibrationReadinessViewWidget(CalibrationReadinessView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // kSpacing is truncated to whole pixels.
  column->setSpacing(static_cast<int>(CalibrationReadinessView::kSpacing));
  text_ = new QLabel(this);
  text_->setWordWrap(true);
  text_->setFont(scaledFont(text_->font(), 0.85, QFont::Normal));
  text_->setForegroundRole(QPalette::PlaceholderText);
  button_ = new QPushButton(this);
  button_->setAutoDefault(false);
  column->addWidget(text_);
  column->addWidget(button_, 0, Qt::AlignLeft);
  // The button presses whatever view_ holds at the time, so after setView it reaches the new view.
  QObject::connect(button_, &QPushButton::clicked, this, [this] { view_.pressButton(); });
  render();
}

void CalibrationReadinessViewWidget::setView(CalibrationReadinessView view) {
  view_ = std::move(view);
  render();
}

// A missing text or title hides its widget and empties its text. The button is enabled unless
// actionDisabled is set.
void CalibrationReadinessViewWidget::render() {
  const auto text = view_.text();
  text_->setVisible(text.has_value());
  text_->setText(text ? qt(*text) : QString());
  const auto title = view_.buttonTitle();
  button_->setVisible(title.has_value());
  button_->setText(title ? qt(*title) : QString());
  button_->setEnabled(!view_.actionDisabled);
}

}  // namespace orvelo
