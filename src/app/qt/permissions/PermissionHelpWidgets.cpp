#include "app/qt/permissions/PermissionHelpWidgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/qt/FixedPitchFont.h"
#include "app/qt/QtText.h"

namespace orvelo {
namespace {

constexpr int kPadding = 18;  // points, every edge

// Plain text always: a heading carries the device's own name, a status line pkexec's or the
// helper's words, and neither may turn into markup.
QLabel* wrapped(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(qt(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Selectable monospaced lines, always as tall as they are at the width they get: a line longer
// than that wraps (at a space where it can) rather than hiding behind a scroll bar.
class CodeBox final : public QTextEdit {
 public:
  CodeBox(const std::string& text, const QString& name, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFont(fixedPitchFont());
    document()->setDefaultFont(font());
    // Without the last newline, which would draw an empty line under the text.
    setPlainText(qt(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text));
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing to type here: Tab moves on to the next control.
    setTabChangesFocus(true);
    setAccessibleName(name);
    // Its height comes from its width (heightForWidth); a fixed one would hold the column at the
    // height the box has at its narrowest.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Laid out again on a copy: the shown document keeps the width the box has now.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(std::max(1, width - 2 * frameWidth()));
    return static_cast<int>(std::ceil(copy->size().height())) + 2 * frameWidth();
  }
  QSize sizeHint() const override {
    const int width = isVisible() ? this->width() : QTextEdit::sizeHint().width();
    return {QTextEdit::sizeHint().width(), heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {QTextEdit::minimumSizeHint().width(), 0}; }
};

}  // namespace

PermissionHelpWidget::PermissionHelpWidget(PermissionHelpView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  headline_ = wrapped(view_.headline, this);
  QFont bold = headline_->font();
  bold.setBold(true);
  headline_->setFont(bold);
  layout->addWidget(headline_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // A stop for Tab, so the keyboard scrolls the rules.
  scroll->setAccessibleName(QStringLiteral("Missing rules"));
  auto* blocks = new QWidget(scroll);
  auto* column = new QVBoxLayout(blocks);
  column->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < view_.rules.size(); ++i) column->addWidget(ruleBlock(i, blocks));
  column->addStretch();
  scroll->setWidget(blocks);
  scroll->setVisible(!view_.rules.empty());
  layout->addWidget(scroll, 1);
  if (view_.rules.empty()) layout->addStretch(1);

  note_ = wrapped(view_.note, this);
  note_->setVisible(!view_.note.empty());
  layout->addWidget(note_);
  status_ = wrapped(view_.applyStatus.value_or(""), this);
  status_->setVisible(view_.applyStatus.has_value());
  layout->addWidget(status_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  close_ = new QPushButton(qt(PermissionHelpView::kClose), this);
  close_->setDefault(true);
  row->addWidget(close_);
  layout->addLayout(row);
  QObject::connect(close_, &QPushButton::clicked, this, [this] {
    if (view_.close) view_.close();
  });
}

QWidget* PermissionHelpWidget::ruleBlock(std::size_t index, QWidget* parent) {
  const auto& rule = view_.rules[index];
  auto* block = new QWidget(parent);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 6, 0, 10);
  auto* heading = wrapped(rule.heading, block);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  layout->addWidget(wrapped(rule.grants, block));
  layout->addWidget(wrapped("The rule, in " + rule.filePath + ":", block));
  auto* text = new CodeBox(rule.text, QStringLiteral("Rule for ") + qt(rule.heading), block);
  ruleTexts_.push_back(text);
  layout->addWidget(text);
  layout->addWidget(wrapped("The commands that apply it as root:", block));
  auto* commands = new CodeBox(rule.commands, QStringLiteral("Commands for ") + qt(rule.heading), block);
  commandTexts_.push_back(commands);
  layout->addWidget(commands);
  layout->addWidget(wrapped(rule.nextStep, block));

  auto* row = new QHBoxLayout;
  auto* copy = new QPushButton(qt(PermissionHelpView::kCopy), block);
  copy->setAccessibleName(QStringLiteral("Copy the commands for ") + qt(rule.heading));
  copyButtons_.push_back(copy);
  row->addWidget(copy);
  QObject::connect(copy, &QPushButton::clicked, this, [commands = rule.commands] {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(qt(commands));
  });
  row->addStretch();
  if (view_.canApply) {
    auto* apply = new QPushButton(qt(PermissionHelpView::kApply), block);
    // Said apart from the other rules' buttons by the controller (or the output) it is for.
    apply->setAccessibleName(QStringLiteral("Apply the rule for ") + qt(rule.heading) +
                             QStringLiteral(" as administrator"));
    applyButtons_.push_back(apply);
    row->addWidget(apply);
    QObject::connect(apply, &QPushButton::clicked, this, [this, index] {
      if (view_.apply) view_.apply(index);
    });
  }
  layout->addLayout(row);
  return block;
}

}  // namespace orvelo
