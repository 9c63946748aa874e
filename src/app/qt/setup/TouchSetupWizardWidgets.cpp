/*
 * Builds the setup wizard's window: a translucent card with a step area above the controls block.
 * render asks the view for three content variants and rebuilds their widgets only when the content
 * changes. It then feeds every contact readout and the controls on each refresh. pickVariant shows
 * the first of the three variants whose natural height fits the step area; when none fits, it
 * shows a scrolling copy of the third. Palette changes recompute the opaque underlay that the
 * readouts paint under their maps.
 */
#include "app/qt/setup/TouchSetupWizardWidgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <type_traits>

#include "app/qt/BrandIcon.h"
#include "app/qt/ControlConventions.h"
#include "app/qt/QtText.h"

namespace orvelo {

namespace {

// Font sizes relative to the body font: large title, title, title 2, callout, caption.
constexpr double kWizardLargeTitle = 1.6;
constexpr double kWizardTitle = 1.35;
constexpr double kWizardTitle2 = 1.2;
constexpr double kWizardCallout = 0.95;
constexpr double kWizardCaption = 0.85;
constexpr int kWizardSymbolSize = 52;  // points
// Translucent white. The same value feeds the card's style sheet and paintedOver, so the readouts'
// underlay matches the card as painted.
const QColor kCardFill(255, 255, 255, 150);

// The shared text style: centred, word-wrapped and not selectable.
QLabel* wizardText(std::string_view text, double scale, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(qt(text), parent);
  label->setFont(scaledFont(label->font(), scale, weight));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

QLabel* wizardSecondaryText(std::string_view text, double scale, QWidget* parent) {
  auto* label = wizardText(text, scale, QFont::Normal, parent);
  // The placeholder role gives the dimmer secondary text colour.
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// A system symbol standing in for the step's icon, hidden from accessibility.
QLabel* wizardSymbol(QStyle::StandardPixmap symbol, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(parent->style()->standardIcon(symbol).pixmap(kWizardSymbolSize, kWizardSymbolSize));
  label->setAlignment(Qt::AlignCenter);
  markDecorative(label);
  return label;
}

QWidget* wizardIcon(const WizardStepContent& step, QWidget* parent) {
  using Icon = WizardStepContent::Icon;
  // Icon::none returns no widget, so the caller adds nothing; both checkmark icons map to the same
  // system symbol.
  switch (step.icon) {
    case Icon::none:
      return nullptr;
    case Icon::brandIcon:
      return brandIconLabel({step.iconSize}, parent);
    case Icon::checkmarkCircle:
    case Icon::checkmarkSeal:
      return wizardSymbol(QStyle::SP_DialogApplyButton, parent);
    case Icon::warningTriangle:
      return wizardSymbol(QStyle::SP_MessageBoxWarning, parent);
  }
  return nullptr;
}

void addWizardStep(const WizardStepContent& step, QVBoxLayout* column, QWidget* parent) {
  if (auto* icon = wizardIcon(step, parent)) column->addWidget(icon, 0, Qt::AlignHCenter);
  if (step.title) column->addWidget(wizardText(*step.title, kWizardTitle2, QFont::Bold, parent));
  for (const auto& line : step.lines) {
    // Body lines use the body size; every other style uses the callout size.
    const bool body = line.style == WizardTextLine::Style::body;
    column->addWidget(wizardText(line.text, body ? 1.0 : kWizardCallout, QFont::Normal, parent));
  }
}

void addWizardChoice(const std::shared_ptr<TouchSetupWizardView>& view, const WizardDisplaySelection& choice,
                     QVBoxLayout* column, QWidget* parent) {
  column->addWidget(wizardText(choice.guidance.title, kWizardTitle2, QFont::Bold, parent));
  column->addWidget(wizardText(choice.guidance.instruction, kWizardCallout, QFont::Normal, parent));
  if (choice.message) column->addWidget(wizardSecondaryText(*choice.message, kWizardCaption, parent));
  for (const auto& button : choice.buttons) {
    // A reason, when present, goes on a second line of the tile's face.
    const std::string face = button.reason ? button.label + "\n" + *button.reason : button.label;
    auto* tile = new QPushButton(qt(face), parent);
    tile->setEnabled(button.enabled);
    tile->setAccessibleName(qt(button.accessibilityLabel()));
    tile->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 10px; border: none; border-radius: 5px; "
                                       "background: rgba(128, 128, 128, 40); }"));
    // The handler holds the shared view and its own copy of the choice, so a click reports the
    // choice as it was when the tile was built.
    QObject::connect(tile, &QPushButton::clicked, parent,
                     [view, choice, target = button.target] { view->chooseDisplay(choice, target); });
    column->addWidget(tile, 0, Qt::AlignHCenter);
  }
  if (choice.showsDisplayNumbersButton) {
    auto* numbers = new QPushButton(qt(WizardDisplaySelection::kShowDisplayNumbers), parent);
    numbers->setFlat(true);
    QObject::connect(numbers, &QPushButton::clicked, parent, [view, choice] { view->showDisplayNumbers(choice); });
    column->addWidget(numbers, 0, Qt::AlignHCenter);
  }
}

// The main block, in a stack of its own: 10 points apart in the display choice, else 12.
void addWizardMain(const std::shared_ptr<TouchSetupWizardView>& view, const TouchSetupWizardContent& content,
                   QVBoxLayout* outerColumn, QWidget* outerParent) {
  auto* parent = new QWidget(outerParent);
  auto* column = new QVBoxLayout(parent);
  column->setContentsMargins(0, 0, 0, 0);
  // Decided before the visit, from which alternative the main block holds.
  column->setSpacing(std::holds_alternative<WizardDisplaySelection>(content.main) ? 10 : 12);
  outerColumn->addWidget(parent);
  // Dispatches on the main block's type: a waiting block, a display choice, or anything else drawn
  // as step content.
  std::visit(
      [&](const auto& main) {
        using Main = std::decay_t<decltype(main)>;
        if constexpr (std::is_same_v<Main, WizardWaitingBlock>) {
          if (main.showsIcon) column->addWidget(brandIconLabel({48}, parent), 0, Qt::AlignHCenter);
          column->addWidget(wizardText(main.title, kWizardTitle2, QFont::Bold, parent));
          column->addWidget(wizardText(main.instruction, kWizardCallout, QFont::Normal, parent));
        } else if constexpr (std::is_same_v<Main, WizardDisplaySelection>) {
          addWizardChoice(view, main, column, parent);
        } else {
          addWizardStep(main, column, parent);
        }
      },
      content.main);
}

// One variant of the step area: the column of up to seven elements.
QWidget* buildWizardContent(const std::shared_ptr<TouchSetupWizardView>& view, const TouchSetupWizardContent& content,
                            QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 0, 0, 0);
  // Compact variants use half the spacing of the full variant.
  column->setSpacing(content.compact ? 12 : 24);
  if (content.showsHeading) {
    auto* heading = wizardText(TouchSetupWizardView::kHeading, content.compact ? kWizardTitle : kWizardLargeTitle,
                               QFont::Bold, widget);
    column->addWidget(heading);
  }
  addWizardMain(view, content, column, widget);
  if (content.showsModeWarning) {
    auto* warning = wizardText(TouchSetupWizardTexts::kModeWarning, kWizardCallout, QFont::Normal, widget);
    warning->setText(QStringLiteral("\u24D8 ") + warning->text());
    column->addWidget(warning);
  }
  if (content.showsFixAlignment) {
    auto* fix = new QPushButton(qt(TouchSetupWizardTexts::kFixAlignment), widget);
    QObject::connect(fix, &QPushButton::clicked, widget, [view] { view->fixTouchAlignment(); });
    column->addWidget(fix, 0, Qt::AlignHCenter);
  }
  if (content.permission) {
    column->addWidget(wizardText(content.permission->text, kWizardCallout, QFont::Normal, widget));
    if (content.permission->button) {
      auto* open = new QPushButton(qt(*content.permission->button), widget);
      QObject::connect(open, &QPushButton::clicked, widget, [view] { view->openPermissionSettings(); });
      column->addWidget(open, 0, Qt::AlignHCenter);
    }
  }
  if (content.retryMessage) column->addWidget(wizardText(*content.retryMessage, kWizardCallout, QFont::Normal, widget));
  // Created empty; render finds it by type and gives it each frame's readout.
  if (content.showsContactReadout) column->addWidget(new WizardContactReadoutWidget(widget));
  if (content.liveReadout) {
    auto* readout = wizardSecondaryText(*content.liveReadout, kWizardCallout, widget);
    QFont digits = readout->font();
    // The style hint asks for a monospaced font, so the changing digits keep their width.
    digits.setStyleHint(QFont::Monospace);
    readout->setFont(digits);
    // The accessible name stays fixed while the description carries the changing value.
    readout->setAccessibleName(qt(TouchSetupWizardView::kLiveReadoutLabel));
    readout->setAccessibleDescription(qt(*content.liveReadout));
    column->addWidget(readout);
  }
  // The stretch keeps the elements at the top when the variant is shorter than the area.
  column->addStretch(1);
  return widget;
}

}  // namespace

TouchSetupWizardViewWidget::TouchSetupWizardViewWidget(std::shared_ptr<TouchSetupWizardView> view, UiRefresh& refresh,
                                                       QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  // The window role's colour is painted here, and layReadoutsOnCard composes the card fill over
  // that same colour.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  // Centred between two stretches, the card takes the width up to its maximum.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 8);
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("wizardCard"));
  card_->setMaximumWidth(kCardMaxWidth);
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  card_->setStyleSheet(QStringLiteral("#wizardCard { background: rgba(%1, %2, %3, %4); border-radius: 20px; }")
                           .arg(kCardFill.red())
                           .arg(kCardFill.green())
                           .arg(kCardFill.blue())
                           .arg(kCardFill.alpha()));
  outer->addStretch(1);
  // A stretch factor of 100 against 1 on each side gives the card nearly all the width until it
  // reaches its maximum, then centres it.
  outer->addWidget(card_, 100);
  outer->addStretch(1);
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(20, 20, 20, 20);
  cardColumn->setSpacing(12);
  stepArea_ = new QWidget(card_);
  stepArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* area = new QVBoxLayout(stepArea_);
  area->setContentsMargins(0, 0, 0, 0);
  // The area takes the space the card leaves; the variant on show never stretches it.
  area->setSizeConstraint(QLayout::SetNoConstraint);
  stepArea_->setMinimumSize(0, 0);
  cardColumn->addWidget(stepArea_, 1);
  // The controls block. An action may change only the view's own state: drawn again at once.
  controls_ = new TouchSetupWizardControlsWidget(
      [this](WizardButton::Action action) {
        // The local shared pointer keeps the view alive for the call to run; render then redraws
        // at once.
        const auto held = view_;
        held->run(action);
        render();
      },
      [this] { controls_->drawnCapture().press(view_->coordinator()); },
      card_);
  cardColumn->addWidget(controls_, 0);
  // Help promises the panel's shortcut here too; it asks for what the capture button shows.
  auto* pause = new QShortcut(QKeySequence(qt(TouchCaptureControl::kShortcut)), this);
  pause->setContext(Qt::WindowShortcut);
  QObject::connect(pause, &QShortcut::activated, this, [this] { controls_->drawnCapture().press(view_->coordinator()); });
  // Refreshes reach this widget through render, with its visibility as the shown test.
  refreshView_ = refresh.addView({
      .isShown = [this] { return isVisible(); },
      .refresh = [this] { render(); },
  });
  render();
}

void TouchSetupWizardViewWidget::render() {
  // May close the window; the widget stays until the window goes, on the main loop.
  view_->refresh();
  // Index 2 is also the content the scrolling fallback is built from; each entry's compact flag
  // chooses its readout below.
  const std::array<TouchSetupWizardContent, 3> contents = {
      view_->wizardContent(false, false), view_->wizardContent(true, false), view_->wizardContent(true, true)};
  // Widgets are rebuilt only when the content differs, so per-frame refreshes touch only the
  // readouts and the controls.
  if (drawn_ != contents) rebuild(contents);
  // The readouts follow every frame; the full and the compact variant each have theirs.
  for (std::size_t i = 0; i < readouts_.size(); ++i) {
    if (readouts_[i].empty()) continue;
    const auto readout = view_->contactReadout(contents[i].compact);
    for (auto* widget : readouts_[i]) widget->setReadout(readout);
  }
  controls_->setControls(view_->controls());
  // Picked after the rebuild, since new variants change the heights needed.
  pickVariant();
}

void TouchSetupWizardViewWidget::rebuild(const std::array<TouchSetupWizardContent, 3>& contents) {
  drawn_ = contents;
  // Deletes the three variants and the old scroll area, which is the fourth, together with their
  // children.
  for (auto* old : variants_) delete old;
  variants_ = {};
  auto* area = stepArea_->layout();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    variants_[i] = buildWizardContent(view_, contents[i], stepArea_);
    area->addWidget(variants_[i]);
  }
  for (std::size_t i = 0; i < readouts_.size(); ++i) {
    readouts_[i].clear();
    // Not a meta-object class of its own: found by its C++ type.
    for (auto* child : variants_[i]->findChildren<QWidget*>()) {
      if (auto* readout = dynamic_cast<WizardContactReadoutWidget*>(child)) readouts_[i].push_back(readout);
    }
  }
  // New readouts need the underlay at once; otherwise only a palette change would set it.
  layReadoutsOnCard();
  scroll_ = new QScrollArea(stepArea_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The scroll bar is always on, so its width never changes the text wrapping as content grows or
  // shrinks.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A stop for Tab, so the keyboard scrolls a step too long for the window: named as the step.
  scroll_->setAccessibleName(qt(TouchSetupWizardView::kHeading));
  scroll_->setWidget(buildWizardContent(view_, contents[2], scroll_));
  // The scroll area is the fallback variant, index 3, which pickVariant shows when none of the
  // first three fits.
  variants_[3] = scroll_;
  area->addWidget(scroll_);
  applyControlConventions(this);
}

void TouchSetupWizardViewWidget::layReadoutsOnCard() {
  // The card's translucent fill over the window's background, as it is painted.
  const QColor card = paintedOver(kCardFill, palette().color(backgroundRole()));
  for (const auto& readouts : readouts_) {
    for (auto* readout : readouts) readout->setUnderlay(card);
  }
}

void TouchSetupWizardViewWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new palette changes the window colour under the card, so the readouts' underlay is
  // recomputed.
  if (event->type() == QEvent::PaletteChange) layReadoutsOnCard();
}

void TouchSetupWizardViewWidget::pickVariant() {
  const int available = stepArea_->height();
  // Defaults to the scroll area when none of the three fits.
  shown_ = 3;
  for (int i = 0; i < 3; ++i) {
    auto* candidate = variants_[static_cast<std::size_t>(i)];
    // Natural height at the area's width: wrapped lines grow taller as the area narrows.
    const int needed = candidate->hasHeightForWidth() ? candidate->heightForWidth(stepArea_->width())
                                                      : candidate->sizeHint().height();
    if (needed <= available) {
      shown_ = i;
      break;
    }
  }
  // Exactly one of the four variants is visible.
  for (int i = 0; i < 4; ++i) variants_[static_cast<std::size_t>(i)]->setVisible(i == shown_);
}

void TouchSetupWizardViewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The area's size changes with the window, so the fitting variant is picked again.
  pickVariant();
}

void TouchSetupWizardViewWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The sizes only become real once the widget is shown, so the variant is picked again then.
  pickVariant();
}

}  // namespace orvelo
