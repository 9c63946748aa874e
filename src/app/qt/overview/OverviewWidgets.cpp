/*
 * Builds the Overview page's Qt widgets and keeps them in step with their models. StatusViewWidget
 * lays out a scrolling column with the status card and the optional preset picker, above a fixed
 * startup-error line and footer. Its render() copies StatusView's card and footer into those
 * widgets and asks the connection list and the picker to draw their parts. A press goes to the
 * model first. pressed() then refreshes the root ContentView and redraws either the enclosing
 * panel or the page alone. Each part remembers what it drew last (rows, marks, symbol, actions) so
 * that unchanged parts are not rebuilt or restyled, and palette and style changes clear the symbol
 * and mark caches to force a redraw.
 */
#include "app/qt/overview/OverviewWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "app/qt/panel/ContentViewWidget.h"
#include "app/qt/ControlConventions.h"
#include "app/qt/QtText.h"

namespace orvelo {
namespace {

// Edge length of every symbol pixmap and of the labels that hold one. The hand-drawn ring is inset
// by 2 on each side, so it is 14 across.
constexpr int kSymbolSize = 18;  // pixels

// The named symbols of the page, drawn from the style: this desktop has no shared set of them.
QPixmap overviewSymbol(std::string_view name, const QWidget* widget) {
  // Asks the widget's current style for its standard icon and renders it at 18 x 18, so the result
  // follows the style and changes when the style does.
  const auto standard = [widget](QStyle::StandardPixmap pixmap) {
    return widget->style()->standardIcon(pixmap, nullptr, widget).pixmap(kSymbolSize, kSymbolSize);
  };
  if (name == StatusCard::kConnectedSymbol) return standard(QStyle::SP_ComputerIcon);
  if (name == StatusCard::kDisconnectedSymbol) return standard(QStyle::SP_DriveNetIcon);
  if (name == TouchModeRecoveryNote::kSymbol) return standard(QStyle::SP_BrowserReload);
  // Any name not matched above, "circle" included, falls through to the hand-drawn ring below.
  if (name == "checkmark.circle.fill") return standard(QStyle::SP_DialogApplyButton);
  // "circle": an empty ring in the secondary colour.
  QPixmap ring(kSymbolSize, kSymbolSize);
  // Filled with transparency first, because a fresh QPixmap's contents are undefined and only the
  // ring's stroke should show.
  ring.fill(Qt::transparent);
  QPainter painter(&ring);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(widget->palette().color(QPalette::PlaceholderText), 1.5));
  // A 14 x 14 box centred in 18 leaves room for the half of the 1.5-pixel pen that lies outside
  // the path, plus anti-aliasing, so the stroke is not clipped at the pixmap's edge.
  painter.drawEllipse(QRectF(2, 2, kSymbolSize - 4, kSymbolSize - 4));
  return ring;
}

// The pixmap is drawn with parent's style and palette, so parent should be the widget the label
// sits in.
QLabel* overviewSymbolLabel(std::string_view name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(overviewSymbol(name, parent));
  label->setFixedSize(kSymbolSize, kSymbolSize);
  // Every symbol stands beside a text that says the same.
  markDecorative(label);
  return label;
}

// Explanations: the caption (or subheadline) font in the secondary colour, wrapping.
QLabel* secondaryLabel(QWidget* parent, double scale = 0.85) {
  auto* label = new QLabel(parent);
  // Scales the inherited font by scale: 0.95 for the card's device line and guidance, and the
  // default 0.85 everywhere else.
  label->setFont(scaledFont(label->font(), scale, QFont::Normal));
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setWordWrap(true);
  // The explanations cannot be selected and give no text cursor.
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

// On nullopt the label is hidden and keeps its old text. An engaged but empty string still shows
// the label.
void showText(QLabel* label, const std::optional<std::string>& text) {
  label->setVisible(text.has_value());
  if (text) label->setText(QString::fromStdString(*text));
}

// A button's label as written: a lone "&" would mark a mnemonic ("Screen & connection settings").
QString buttonText(std::string_view label) { return qt(label).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Joins the lines with newlines and adds none after the last, e.g. {"a", "b"} gives "a\nb". An
// empty vector gives an empty string.
QString joinedLines(const std::vector<std::string_view>& lines) {
  QStringList joined;
  for (const auto line : lines) joined << qt(line);
  return joined.join(QLatin1Char('\n'));
}

}  // namespace

// ---- Connection rows ----

TouchConnectionStatusListWidget::TouchConnectionStatusListWidget(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
}

void TouchConnectionStatusListWidget::setRows(const std::vector<TouchConnectionStatusRow>& rows) {
  // Skips all work when the rows equal the ones drawn last, by TouchConnectionStatusRow's ==.
  // Otherwise every row widget is rebuilt from scratch, not patched.
  if (rows == drawn_) return;
  drawn_ = rows;
  // Deleting a child widget also removes it from layout_, so after this loop the layout holds only
  // the rows added below.
  for (auto* row : rowWidgets_) delete row;
  rowWidgets_.clear();
  for (const auto& row : rows) {
    auto* widget = new QWidget(this);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Top-aligned, so the symbol stays level with the name when the column grows to several lines.
    line->addWidget(overviewSymbolLabel(TouchConnectionStatusRow::kSymbol, widget), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = new QLabel(QString::fromStdString(row.nameLine), widget);
    name->setFont(scaledFont(name->font(), 0.95, QFont::Medium));
    column->addWidget(name);
    // Secondary lines come in a fixed order: the title, the optional lift sentence, the optional
    // route line, then each evidence entry. A row with a route line and two evidence entries gets
    // four labels.
    std::vector<std::string_view> lines{row.title};
    if (row.liftSentence) lines.push_back(*row.liftSentence);
    if (row.routeLine) lines.push_back(*row.routeLine);
    lines.insert(lines.end(), row.evidence.begin(), row.evidence.end());
    for (const auto text : lines) {
      auto* label = secondaryLabel(widget);
      label->setText(qt(text));
      column->addWidget(label);
    }
    // The recovery note's text goes after all of them, without the symbol that the
    // single-connection block puts beside it.
    if (row.showsRecoveryNote) {
      auto* note = secondaryLabel(widget);
      note->setText(qt(TouchModeRecoveryNote::kText));
      column->addWidget(note);
    }
    line->addLayout(column, 1);
    // One element for assistive technology: the row's lines read together.
    widget->setAccessibleName(QString::fromStdString(row.accessibleText()));
    layout_->addWidget(widget);
    rowWidgets_.push_back(widget);
  }
}

// ---- Touch experience ----

ExperiencePresetPickerWidget::ExperiencePresetPickerWidget(ExperiencePresetPicker& model, std::function<void()> changed,
                                                           QWidget* parent)
    : QWidget(parent), model_(model), changed_(std::move(changed)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* header = new QHBoxLayout;
  auto* heading = new QLabel(qt(ExperiencePresetPicker::kHeading), this);
  heading->setFont(scaledFont(heading->font(), 1.0, QFont::Bold));
  caption_ = secondaryLabel(this);
  // The caption shares the heading's line and is pushed right by the stretch, so it stays on one
  // line.
  caption_->setWordWrap(false);
  header->addWidget(heading);
  header->addStretch();
  header->addWidget(caption_);
  layout->addLayout(header);

  // One button per model row, built once. render() later updates only as many rows as both the
  // model and these buttons have.
  for (const auto& row : model_.rows()) {
    auto* button = new QPushButton(this);
    // The rows take no keyboard focus; from the keyboard they are chosen through their shortcuts
    // below.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setCheckable(true);  // checked: the "selected" state assistive technology reads
    button->setAccessibleName(qt(row.title));
    button->setAccessibleDescription(qt(row.summary));
    // The row's face lies on a plain widget of its own, where the mark is an ornament: the
    // button's selected state says what the mark shows.
    auto* faceLayout = new QHBoxLayout(button);
    faceLayout->setContentsMargins(0, 0, 0, 0);
    auto* face = new QWidget(button);
    // Clicks pass through the face to the button underneath, so a press anywhere on the row
    // reaches the button.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    faceLayout->addWidget(face);
    auto* content = new QHBoxLayout(face);
    content->setContentsMargins(12, 12, 12, 12);
    content->setSpacing(12);
    auto* mark = new QLabel(face);
    mark->setFixedSize(kSymbolSize, kSymbolSize);
    markDecorative(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QLabel(qt(row.title), face);
    title->setFont(scaledFont(title->font(), 0.95, QFont::DemiBold));
    auto* summary = secondaryLabel(face);
    summary->setText(qt(row.summary));
    texts->addWidget(title);
    texts->addWidget(summary);
    content->addWidget(mark);
    content->addLayout(texts, 1);
    // The height is the text column's preferred height plus the 12-pixel top and bottom margins,
    // e.g. a 40-pixel column gives 64.
    button->setMinimumHeight(texts->sizeHint().height() + 24);
    const auto preset = row.preset;
    // The preset is captured by value, so each button and its shortcut keep their own row's
    // preset.
    QObject::connect(button, &QPushButton::clicked, this, [this, preset] { pressed(preset); });
    auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(row.shortcut)), this);
    // A window shortcut fires while its window is active, whichever widget inside it has the
    // focus.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, [this, preset] { pressed(preset); });
    layout->addWidget(button);
    rows_.push_back(button);
    marks_.push_back(mark);
    shortcuts_.push_back(shortcut);
  }

  message_ = secondaryLabel(this);
  newerVersion_ = secondaryLabel(this);
  newerVersion_->setText(qt(ExperiencePresetPicker::kNewerVersionNote));
  undo_ = new QPushButton(qt(ExperiencePresetPicker::kUndoTitle), this);
  undo_->setFocusPolicy(Qt::NoFocus);
  undo_->setFont(scaledFont(undo_->font(), 0.85, QFont::Normal));
  undoShortcut_ = new QShortcut(QKeySequence(qt(ExperiencePresetPicker::kUndoShortcut)), this);
  undoShortcut_->setContext(Qt::WindowShortcut);
  QObject::connect(undo_, &QPushButton::clicked, this, [this] { undo(); });
  QObject::connect(undoShortcut_, &QShortcut::activated, this, [this] { undo(); });
  layout->addWidget(message_);
  layout->addWidget(newerVersion_);
  layout->addWidget(undo_, 0, Qt::AlignLeft);
  // Draws the model's state once; changed_ runs only after presses, not here.
  render();
}

// Tells the model, then lets the owner redraw through changed_. The picker does not call render()
// itself, so without a callback the marks wait for the next render().
void ExperiencePresetPickerWidget::pressed(TouchExperiencePreset preset) {
  model_.choose(preset);
  if (changed_) changed_();
}

void ExperiencePresetPickerWidget::undo() {
  model_.undo();
  if (changed_) changed_();
}

void ExperiencePresetPickerWidget::render() {
  showText(caption_, model_.headerCaption());
  const auto rows = model_.rows();
  const QColor accent = palette().color(QPalette::Highlight);
  // Sized to the button count. New entries are nullopt, which equals no bool, so they are drawn on
  // this pass.
  drawnMarks_.resize(rows_.size());
  for (std::size_t index = 0; index < rows.size() && index < rows_.size(); ++index) {
    const bool marked = rows[index].marked;
    // Always: a press toggles a checkable button by itself, whatever the coordinator answers.
    rows_[index]->setChecked(marked);
    // Unchanged marks skip the pixmap and the style sheet. With [true, false, false] drawn,
    // choosing the second preset redraws rows 0 and 1 and leaves row 2 alone.
    if (drawnMarks_[index] == marked) continue;
    drawnMarks_[index] = marked;
    marks_[index]->setPixmap(overviewSymbol(marked ? "checkmark.circle.fill" : "circle", this));
    // The accent at 0.1 for the mark, the secondary colour at 0.06 otherwise.
    const QColor fill = marked ? accent : palette().color(QPalette::PlaceholderText);
    // For example, a highlight colour of (48, 140, 198) on a marked row gives rgba(48, 140, 198,
    // 0.1).
    rows_[index]->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; text-align: left; "
                                               "background-color: rgba(%1, %2, %3, %4); }")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(marked ? 0.1 : 0.06));
  }
  // Turned into an owned std::optional<std::string> for showText; nullopt hides the label.
  showText(message_, model_.message() ? std::optional(std::string(*model_.message())) : std::nullopt);
  newerVersion_->setVisible(model_.showsNewerVersionNote());
  undo_->setVisible(model_.showsUndo());
  // The undo shortcut is enabled only while the undo button shows, so the key does nothing when no
  // undo is offered.
  undoShortcut_->setEnabled(model_.showsUndo());
}

void ExperiencePresetPickerWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
  // Emptying the cache makes every mark redraw with the new palette's accent and the new style's
  // pixmaps.
  drawnMarks_.clear();
  // Skips change events that arrive while the constructor is still running, before the labels
  // render() uses exist.
  if (undoShortcut_) render();
}

// ---- The page ----

StatusViewWidget::StatusViewWidget(ContentView& root, QWidget* parent)
    : PanelPage(parent), root_(root), model_(StatusView::make(root)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // setWidgetResizable makes the content as wide as the viewport, and the labels wrap instead of
  // scrolling sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No stop of its own for Tab: the page follows the focus from control to control.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(20);
  column->addWidget(buildCard());
  // The picker exists only when the model offers one. Otherwise picker_ stays null and render()
  // skips it.
  if (auto* picker = model_->picker()) {
    // The picker's presses go through pressed(), so the page or the whole panel redraws, not only
    // the picker.
    picker_ = new ExperiencePresetPickerWidget(*picker, [this] { pressed(); }, content);
    column->addWidget(picker_);
  }
  column->addStretch();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  layout->addWidget(divider(this));
  // Placed outside the scroll area, between the divider and the footer, so it stays visible
  // however far the page is scrolled.
  startupError_ = secondaryLabel(this);
  startupError_->setContentsMargins(18, 8, 18, 0);
  layout->addWidget(startupError_);
  layout->addWidget(buildFooter());

  // Set after every widget exists, because render() dereferences all of them.
  model_->onChange = [this] { render(); };
  render();
}

QWidget* StatusViewWidget::buildCard() {
  auto* card = new QFrame(this);
  // The object name limits the rule to the card itself. QLabel derives from QFrame, so an unnamed
  // QFrame rule would also tint every label inside.
  card->setObjectName(QStringLiteral("statusCard"));
  // The secondary colour at alpha 0.07, read from the palette when the card is built.
  const QColor tint = palette().color(QPalette::PlaceholderText);
  card->setStyleSheet(QStringLiteral("QFrame#statusCard { border-radius: 12px; background-color: rgba(%1, %2, %3, 0.07); }")
                          .arg(tint.red())
                          .arg(tint.green())
                          .arg(tint.blue()));
  auto* items = new QVBoxLayout(card);
  items->setContentsMargins(16, 16, 16, 16);
  items->setSpacing(12);

  auto* headline = new QHBoxLayout;
  headline->setSpacing(8);
  symbol_ = new QLabel(card);
  symbol_->setFixedSize(kSymbolSize, kSymbolSize);
  markDecorative(symbol_);
  headline_ = new QLabel(card);
  headline_->setFont(scaledFont(headline_->font(), 1.25, QFont::DemiBold));
  headline_->setWordWrap(true);
  headline->addWidget(symbol_, 0, Qt::AlignTop);
  headline->addWidget(headline_, 1);
  items->addLayout(headline);

  list_ = new TouchConnectionStatusListWidget(card);
  deviceLine_ = secondaryLabel(card, 0.95);
  guidance_ = secondaryLabel(card, 0.95);
  setupMessage_ = secondaryLabel(card);
  items->addWidget(list_);
  items->addWidget(deviceLine_);
  items->addWidget(guidance_);
  items->addWidget(setupMessage_);

  // The single-connection block: a title, the evidence in one label, and the recovery note with
  // its symbol. renderSingle shows or hides each part.
  single_ = new QWidget(card);
  auto* single = new QVBoxLayout(single_);
  single->setContentsMargins(0, 0, 0, 0);
  singleTitle_ = secondaryLabel(single_);
  evidence_ = secondaryLabel(single_);
  recoveryNote_ = new QWidget(single_);
  auto* note = new QHBoxLayout(recoveryNote_);
  note->setContentsMargins(0, 0, 0, 0);
  note->addWidget(overviewSymbolLabel(TouchModeRecoveryNote::kSymbol, recoveryNote_), 0, Qt::AlignTop);
  auto* noteText = secondaryLabel(recoveryNote_);
  noteText->setText(qt(TouchModeRecoveryNote::kText));
  note->addWidget(noteText, 1);
  single->addWidget(singleTitle_);
  single->addWidget(evidence_);
  single->addWidget(recoveryNote_);
  items->addWidget(single_);

  // Starts with only a stretch. renderActions inserts its buttons ahead of it, so they sit at the
  // left.
  actionRow_ = new QWidget(card);
  auto* actions = new QHBoxLayout(actionRow_);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->addStretch();
  items->addWidget(actionRow_);
  supportReport_ = new QPushButton(qt(StatusCard::kReviewSupportReport), card);
  QObject::connect(supportReport_, &QPushButton::clicked, this, [this] { model_->reviewSupportReport(); });
  items->addWidget(supportReport_, 0, Qt::AlignLeft);
  return card;
}

QWidget* StatusViewWidget::buildFooter() {
  auto* footer = new QWidget(this);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(18, 12, 18, 12);
  help_ = new QPushButton(qt(StatusFooter::kHelp), footer);
  updates_ = new QPushButton(qt(StatusFooter::kCheckForUpdates), footer);
  quit_ = new QPushButton(qt(StatusFooter::kQuit), footer);
  for (auto* button : {help_, updates_, quit_}) button->setFont(scaledFont(button->font(), 0.85, QFont::Normal));
  row->addWidget(help_);
  // Help stands alone at the left; the stretch pushes the update and quit buttons to the right.
  row->addStretch();
  row->addWidget(updates_);
  row->addWidget(quit_);
  QObject::connect(help_, &QPushButton::clicked, this, [this] { model_->showHelp(); });
  QObject::connect(updates_, &QPushButton::clicked, this, [this] { model_->checkForUpdates(); });
  QObject::connect(quit_, &QPushButton::clicked, this, [this] { model_->quit(); });
  return footer;
}

// The model observes first, so render() draws the current state.
void StatusViewWidget::refresh() {
  model_->observe();
  render();
}

void StatusViewWidget::showEvent(QShowEvent* event) {
  PanelPage::showEvent(event);
  // A window manager's restore is no new showing of the page.
  if (event->spontaneous()) return;
  // pageAppeared() runs before render(), so the first drawing already reflects it.
  model_->pageAppeared();
  render();
}

void StatusViewWidget::changeEvent(QEvent* event) {
  PanelPage::changeEvent(event);
  if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
  // Forgetting the symbol makes render() fetch a new pixmap from the changed style or palette.
  drawnSymbol_.reset();
  // quit_ is the last widget the constructor builds, so change events that arrive before then are
  // ignored.
  if (quit_) render();
}

void StatusViewWidget::render() {
  const auto card = model_->card();
  // A new pixmap lays the card out again: only when the symbol changed.
  if (drawnSymbol_ != card.symbol) {
    drawnSymbol_ = card.symbol;
    symbol_->setPixmap(overviewSymbol(card.symbol, this));
  }
  headline_->setText(QString::fromStdString(card.headline));
  // setRows still runs when the row is hidden, so an empty list also removes the old row widgets.
  list_->setVisible(!card.rows.empty());
  list_->setRows(card.rows);
  showText(deviceLine_, card.deviceLine);
  showText(guidance_, card.guidance ? std::optional(std::string(*card.guidance)) : std::nullopt);
  showText(setupMessage_, card.setupMessage);
  renderSingle(card.single);
  renderActions(card.actions);
  supportReport_->setVisible(card.offersSupportReport);
  if (picker_) picker_->render();
  const auto footer = model_->footer();
  showText(startupError_, footer.startupError);
  updates_->setVisible(footer.offersUpdateChecks);
  // Visibility and enablement are separate, so the button can show yet be disabled.
  updates_->setEnabled(footer.canCheckForUpdates);
}

void StatusViewWidget::renderSingle(const std::optional<StatusCard::Single>& single) {
  single_->setVisible(single.has_value());
  // When absent, the inner labels keep their old contents, hidden along with single_.
  if (!single) return;
  showText(singleTitle_, single->title);
  // All evidence lines go into one label, one line each; an empty list hides it.
  evidence_->setVisible(!single->evidence.empty());
  evidence_->setText(joinedLines(single->evidence));
  recoveryNote_->setVisible(single->showsRecoveryNote);
}

void StatusViewWidget::renderActions(const std::vector<OverviewAction>& actions) {
  // Set before the equality check, so the row's visibility always follows the current list.
  actionRow_->setVisible(!actions.empty());
  // Unchanged actions keep their buttons, and with them the focus and any press still running.
  if (actions == drawnActions_) return;
  drawnActions_ = actions;
  auto* row = static_cast<QHBoxLayout*>(actionRow_->layout());
  // Notes where the focus is in the row before the swap, for restoreIn below.
  const auto focus = FocusPlace::of(actionRow_);
  // The old buttons move to old, and actions_ starts empty for the new ones.
  auto old = std::exchange(actions_, {});
  for (auto* button : old) {
    row->removeWidget(button);
    // Out of the place the focus is looked for in, still on screen until it has found it.
    button->setFocusPolicy(Qt::NoFocus);
  }
  for (std::size_t index = 0; index < actions.size(); ++index) {
    const auto& action = actions[index];
    auto* button = new QPushButton(buttonText(action.label), actionRow_);
    button->setEnabled(action.enabled);
    if (!action.bordered) {
      button->setFlat(true);
      button->setFont(scaledFont(button->font(), 0.85, QFont::Normal));
    }
    // The action is captured by value, so the lambda keeps its own copy after drawnActions_ is
    // replaced.
    QObject::connect(button, &QPushButton::clicked, this, [this, action] {
      model_->perform(action);
      // pressed() may redraw this same row, which is why the old buttons are only deleted later.
      pressed();
    });
    // Inserted at its index, ahead of the stretch, so the buttons keep the order of the actions.
    row->insertWidget(static_cast<int>(index), button);
    actions_.push_back(button);
  }
  // Shown explicitly, because children added to a widget that is already visible stay hidden until
  // shown.
  for (auto* button : actions_) button->show();
  // Hidden only once the focus found its place, so it does not wander down the page first.
  focus.restoreIn(actionRow_);
  for (auto* button : old) {
    button->hide();
    // Later: the press that changed the slot may still be running in one of them.
    button->deleteLater();
  }
  // Runs over the whole page after each rebuild, so the new buttons follow the conventions too.
  applyControlConventions(this);
}

void StatusViewWidget::pressed() {
  // The root model is refreshed and this page's model observes before anything is drawn.
  root_.refresh();
  model_->observe();
  // "Screen & connection settings" switched the panel's page: the panel draws itself.
  for (auto* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    // The nearest panel ancestor redraws everything, including whichever page it now selects,
    // through that page's refresh(). Only without such an ancestor does the page render itself.
    if (auto* panel = dynamic_cast<ContentViewWidget*>(ancestor)) {
      panel->render();
      return;
    }
  }
  render();
}

// The panel's factory for its overview page; the result is a child of parent.
PanelPage* makeOverviewPage(ContentView& root, QWidget* parent) { return new StatusViewWidget(root, parent); }

}  // namespace orvelo
