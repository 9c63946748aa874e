/*
 * Builds the Qt content of the first-run permission window and of the Help window from their view
 * models. OnboardingWidget centres a heading and a wrapped body above a divider and a button row,
 * sends the two presses to the model's setUpLater and openPermissionSettings, and copies the
 * model's title, body and primary label into its widgets on construction and again whenever
 * setView swaps the model. HelpWidget puts each help section, each followed by a divider, in a
 * scroll area, then a checkable tool button that shows or hides the gesture reference grid and
 * records the choice in its own copy of the model.
 */
#include "app/qt/shell/ShellWidgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/qt/QtText.h"

namespace orvelo {

OnboardingWidget::OnboardingWidget(OnboardingView view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QVBoxLayout;
  header->setContentsMargins(24, 0, 24, 0);
  header->setSpacing(10);
  title_ = new QLabel(this);
  title_->setFont(scaledFont(font(), 1.4, QFont::DemiBold));
  title_->setAccessibleDescription(QStringLiteral("heading"));
  body_ = new QLabel(this);
  body_->setWordWrap(true);
  header->addStretch();
  header->addWidget(title_);
  header->addWidget(body_);
  header->addStretch();
  // The header takes stretch factor 1 so it fills all the height above the divider and the button
  // row; its two stretches then centre the heading and body vertically in that space.
  layout->addLayout(header, 1);
  layout->addWidget(divider(this));

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(24, 14, 24, 14);
  later_ = new QPushButton(qt(OnboardingView::kLaterButton), this);
  primary_ = new QPushButton(this);
  primary_->setDefault(true);
  buttons->addWidget(later_);
  buttons->addStretch();
  buttons->addWidget(primary_);
  layout->addLayout(buttons);

  QObject::connect(later_, &QPushButton::clicked, this, [this] { view_.setUpLater(); });
  QObject::connect(primary_, &QPushButton::clicked, this, [this] { view_.openPermissionSettings(); });
  // Return is the primary button wherever the focus is in the window (a plain window has no
  // default-button handling of its own).
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Return and the keypad's Enter are separate keys, so each gets its own shortcut.
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    // Connected to click, so a key press takes the same path as a mouse press, through clicked to
    // openPermissionSettings.
    QObject::connect(shortcut, &QShortcut::activated, primary_, &QPushButton::click);
  }
  // Runs last because it writes into title_, body_ and primary_; the later button's text is fixed
  // and never redrawn.
  render();
}

void OnboardingWidget::setView(OnboardingView view) {
  // The connections reach the model through this, so they act on the new model without being
  // reconnected.
  view_ = std::move(view);
  render();
}

void OnboardingWidget::render() {
  title_->setText(qt(view_.title()));
  body_->setText(qt(view_.body()));
  primary_->setText(qt(view_.primaryButton()));
}

namespace {

QLabel* paragraph(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(qt(text), parent);
  label->setWordWrap(true);
  // The placeholder text role gives paragraphs the palette's dimmer, secondary colour.
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QWidget* helpSection(const HelpSection& section, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* heading = new QLabel(qt(section.heading), box);
  heading->setFont(scaledFont(heading->font(), 1.1, QFont::Bold));
  heading->setAccessibleDescription(QStringLiteral("heading"));
  layout->addWidget(heading);
  for (const auto text : section.paragraphs) layout->addWidget(paragraph(text, box));
  return box;
}

QWidget* gestureRows(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(paragraph(HelpView::kGestureReferenceIntroduction, box));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  // The minimum width keeps every description starting at the same x even when the finger labels
  // differ in width; the cast drops any fraction.
  grid->setColumnMinimumWidth(0, static_cast<int>(HelpView::kFingerColumnWidth));
  int row = 0;
  for (const auto& gesture : HelpView::gestureRows()) {
    auto* fingers = new QLabel(qt(gesture.fingers), box);
    fingers->setFont(scaledFont(fingers->font(), 1.0, QFont::DemiBold));
    // Top alignment keeps the finger label level with the first line of a description that wraps
    // onto several lines.
    grid->addWidget(fingers, row, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(paragraph(gesture.description, box), row, 1);
    ++row;
  }
  // Column 1 takes all the spare width, so descriptions wrap against the grid's right edge.
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  return box;
}

}  // namespace

HelpWidget::HelpWidget(HelpView view, QWidget* parent) : QWidget(parent), view_(view) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // The content follows the viewport's width, so word-wrapped labels rewrap instead of scrolling
  // sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A stop for Tab, so the keyboard scrolls the text: named as the window.
  scroll->setAccessibleName(qt(HelpView::kWindowTitle));
  outer->addWidget(scroll);

  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(20);
  for (const auto& section : view_.sections()) {
    layout->addWidget(helpSection(section, content));
    layout->addWidget(divider(content));
  }
  toggle_ = new QToolButton(content);
  toggle_->setText(qt(HelpView::kGestureReferenceTitle));
  toggle_->setCheckable(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setAutoRaise(true);
  reference_ = gestureRows(content);
  auto* disclosure = new QVBoxLayout;
  disclosure->setSpacing(0);
  disclosure->addWidget(toggle_, 0, Qt::AlignLeft);
  disclosure->addWidget(reference_);
  layout->addLayout(disclosure);
  // Keeps the sections packed at the top when they are shorter than the viewport.
  layout->addStretch();
  scroll->setWidget(content);

  const auto expand = [this](bool expanded) {
    view_.gestureReferenceExpanded = expanded;
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    reference_->setVisible(expanded);
  };
  QObject::connect(toggle_, &QToolButton::toggled, this, expand);
  // The toggled signal fires only on a change, so expand is called once here to set the starting
  // arrow and visibility from the model's flag.
  expand(view_.gestureReferenceExpanded);
}

}  // namespace orvelo
