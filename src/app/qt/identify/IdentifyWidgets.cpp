/*
 * Draws the Identify Display widgets from value views moved into them. The badge and the candidate
 * flash build their look once and repaint only their background. The control panel builds one
 * checkable row button per model row at construction. Its render() then runs on every model change
 * and re-reads selection, eligibility, status and button states. rows_ and indicators_ are filled
 * in the order of rows(), and render indexes them by that same position.
 */
#include "app/qt/identify/IdentifyWidgets.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/qt/QtText.h"

namespace orvelo {
namespace {

// Takes a copy and sets its alpha as a fraction from 0 to 1.
QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

QColor secondaryColour(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

// Sets an absolute point size, unlike scaledFont, which scales the base.
QFont pointFont(const QFont& base, double points, QFont::Weight weight) {
  QFont font = base;
  font.setPointSizeF(points);
  font.setWeight(weight);
  return font;
}

}  // namespace

DisplayNumberBadgeWidget::DisplayNumberBadgeWidget(DisplayNumberBadgeView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The accessible name is the same text the badge paints.
  setAccessibleName(qt(view_.text));
  setFixedSize(static_cast<int>(DisplayNumberBadgeView::kWidth), static_cast<int>(DisplayNumberBadgeView::kHeight));
}

void DisplayNumberBadgeWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel, so the one-pixel outline falls on pixel centres.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(withAlpha(palette().color(QPalette::Mid), 0.6));
  painter.setBrush(withAlpha(palette().color(QPalette::Window), 0.92));
  painter.drawRoundedRect(area, DisplayNumberBadgeView::kCornerRadius, DisplayNumberBadgeView::kCornerRadius);

  QFont font = scaledFont(this->font(), 1.5, QFont::DemiBold);
  const QString text = qt(view_.text);
  // Eight pixels of margin on each side. For example, with available = 104, a natural width of 130
  // scales the font by 0.8, while 200 would give 0.52 and is held at 0.7.
  const double available = width() - 16.0;
  const double natural = QFontMetricsF(font).horizontalAdvance(text);
  // Never below 70 % of the size: a longer list is clipped rather than unreadable.
  if (natural > available && font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * std::max(0.7, available / natural));
  }
  painter.setFont(font);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, text);
}

IdentifyCandidateFlashViewWidget::IdentifyCandidateFlashViewWidget(IdentifyCandidateFlashView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  auto* stack = new QWidget(this);
  auto* texts = new QVBoxLayout(stack);
  texts->setSpacing(16);
  texts->setAlignment(Qt::AlignCenter);
  // The tint is chosen once; the labels are not restyled afterwards.
  const QColor tinted = tint();

  letter_ = new QLabel(qt(view_.label), stack);
  letter_->setFont(pointFont(font(), IdentifyCandidateFlashView::kLetterPointSize, QFont::Bold));
  // Colours are written in HexArgb, so the style sheet keeps the alpha: full for an eligible
  // display and half otherwise.
  letter_->setStyleSheet(QStringLiteral("color: %1").arg(withAlpha(tinted, view_.isEligible ? 1.0 : 0.5).name(QColor::HexArgb)));
  letter_->setAlignment(Qt::AlignCenter);
  texts->addWidget(letter_);

  auto* name = new QLabel(qt(view_.displayName), stack);
  name->setFont(pointFont(font(), IdentifyCandidateFlashView::kNamePointSize, QFont::Medium));
  name->setStyleSheet(QStringLiteral("color: %1").arg(withAlpha(palette().color(QPalette::WindowText), 0.75).name(QColor::HexArgb)));
  name->setAlignment(Qt::AlignCenter);
  texts->addWidget(name);

  // Only an ineligible display gets this label; otherwise unavailable_ stays null.
  if (!view_.isEligible) {
    unavailable_ = new QLabel(qt(IdentifyCandidateFlashView::kUnavailable), stack);
    unavailable_->setFont(pointFont(font(), 20, QFont::Normal));
    unavailable_->setStyleSheet(QStringLiteral("color: %1").arg(secondaryColour(*this).name(QColor::HexArgb)));
    unavailable_->setAlignment(Qt::AlignCenter);
    texts->addWidget(unavailable_);
  }
  // A blurred black shadow at 33 % with no offset surrounds all the texts in the stack.
  auto* shadow = new QGraphicsDropShadowEffect(stack);
  shadow->setColor(withAlpha(Qt::black, 0.33));
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 0);
  stack->setGraphicsEffect(shadow);
  layout->addWidget(stack);
}

QColor IdentifyCandidateFlashViewWidget::tint() const {
  // An eligible display uses the palette's Highlight colour, and any other uses the placeholder
  // grey.
  return view_.isEligible ? palette().color(QPalette::Highlight) : secondaryColour(*this);
}

void IdentifyCandidateFlashViewWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor tinted = tint();
  constexpr double kBorder = 10;
  constexpr double kRadius = 24;
  // The border lies inside the frame: the pen is centred on a path inset by half its width.
  const QRectF area = QRectF(rect()).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
  // Eligible displays get an 18 % fill and a 90 % border; others get 8 % and 40 %.
  painter.setBrush(withAlpha(tinted, view_.isEligible ? 0.18 : 0.08));
  painter.setPen(QPen(withAlpha(tinted, view_.isEligible ? 0.9 : 0.4), kBorder));
  painter.drawRoundedRect(area, kRadius, kRadius);
}

IdentifyControlPanelViewWidget::IdentifyControlPanelViewWidget(IdentifyControlPanelView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  auto* header = new QVBoxLayout;
  header->setSpacing(4);
  auto* headline = new QLabel(qt(IdentifyControlPanelView::kHeadline), this);
  headline->setFont(scaledFont(font(), 1.1, QFont::DemiBold));
  headline->setAccessibleDescription(QStringLiteral("heading"));
  header->addWidget(headline);
  // The instruction is read once here; render does not update it.
  auto* instruction = new QLabel(qt(view_.model->instruction()), this);
  instruction->setWordWrap(true);
  instruction->setFont(scaledFont(font(), 0.85, QFont::Normal));
  instruction->setStyleSheet(QStringLiteral("color: %1").arg(secondaryColour(*this).name(QColor::HexArgb)));
  header->addWidget(instruction);
  layout->addLayout(header);

  auto* list = new QVBoxLayout;
  list->setSpacing(6);
  // Each row is a flat, checkable button with the indicator, letter and name laid out inside it.
  for (const auto& row : view_.model->rows()) {
    auto* button = new QPushButton(this);
    button->setFlat(true);
    button->setCheckable(true);
    button->setAccessibleName(qt(row.label + " " + row.displayName));
    auto* content = new QHBoxLayout(button);
    content->setContentsMargins(4, 2, 4, 2);
    content->setSpacing(10);
    auto* indicator = new QLabel(button);
    auto* letter = new QLabel(qt(row.label), button);
    letter->setFont(scaledFont(font(), 1.0, QFont::Bold));
    auto* name = new QLabel(qt(row.displayName), button);
    content->addWidget(indicator);
    content->addWidget(letter);
    content->addWidget(name);
    content->addStretch();
    if (!row.isEligible) {
      auto* unavailable = new QLabel(qt(IdentifyCandidateFlashView::kUnavailable), button);
      unavailable->setFont(scaledFont(font(), 0.8, QFont::Normal));
      content->addWidget(unavailable);
      // An ineligible row is drawn at half opacity and shows the Unavailable text.
      auto* faded = new QGraphicsOpacityEffect(button);
      faded->setOpacity(0.5);
      button->setGraphicsEffect(faded);
    }
    // Keeps the button at least as tall as the labels laid inside it.
    button->setMinimumHeight(content->sizeHint().height());
    // The press sends the row's snapshotIndex, not its position in the list.
    const auto index = row.snapshotIndex;
    QObject::connect(button, &QPushButton::clicked, this, [this, index] { view_.model->pressRow(index); });
    list->addWidget(button);
    rows_.push_back(button);
    indicators_.push_back(indicator);
  }
  layout->addLayout(list);

  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setFont(scaledFont(font(), 0.85, QFont::Normal));
  status_->setStyleSheet(QStringLiteral("color: #ff8c00"));
  layout->addWidget(status_);
  layout->addStretch();

  auto* buttons = new QHBoxLayout;
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  confirm_ = new QPushButton(QStringLiteral("Confirm"), this);
  confirm_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  buttons->addWidget(confirm_);
  layout->addLayout(buttons);
  // Both callbacks are optional, and an unset one makes its button do nothing.
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { if (view_.onCancel) view_.onCancel(); });
  QObject::connect(confirm_, &QPushButton::clicked, this, [this] { if (view_.onConfirm) view_.onConfirm(); });
  // Covers both the main Return key and the keypad Enter key.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    // A disabled Confirm ignores the click: Return confirms only an eligible selection.
    QObject::connect(shortcut, &QShortcut::activated, confirm_, &QPushButton::click);
  }
  // Subscribes before the first render, so later changes redraw the panel.
  changes_ = view_.model->subscribeChanged([this] { render(); });
  render();
}

void IdentifyControlPanelViewWidget::render() {
  const auto& model = *view_.model;
  const auto& rows = model.rows();
  for (std::size_t index = 0; index < rows.size(); ++index) {
    // A row counts as selected when the model's selectedRowID equals its snapshotIndex.
    const bool selected = model.selectedRowID() == rows[index].snapshotIndex;
    rows_[index]->setChecked(selected);
    // A row is enabled only if it is eligible and the model enables its controls.
    rows_[index]->setEnabled(rows[index].isEligible && model.controlsEnabled());
    indicators_[index]->setText(selected ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"));
    const QColor colour = rows[index].isEligible ? palette().color(QPalette::Highlight) : secondaryColour(*this);
    indicators_[index]->setStyleSheet(QStringLiteral("color: %1").arg(colour.name(QColor::HexArgb)));
  }
  // An absent message empties the status line and hides it.
  status_->setText(model.statusMessage() ? qt(*model.statusMessage()) : QString());
  status_->setVisible(model.statusMessage().has_value());
  cancel_->setEnabled(model.controlsEnabled());
  // Confirm follows canConfirm, and the Return shortcuts click it, so they follow it too.
  confirm_->setEnabled(model.canConfirm());
}

}  // namespace orvelo
