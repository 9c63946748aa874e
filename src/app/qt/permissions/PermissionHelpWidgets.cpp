#include "app/qt/permissions/PermissionHelpWidgets.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/qt/FixedPitchFont.h"
#include "app/qt/QtText.h"

namespace orvelo {
namespace {

constexpr int kPadding = 18;  // points, every edge

QLabel* wrapped(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(qt(text), parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Selectable monospaced lines, as tall as they are (up to a few lines more than a rule has).
QPlainTextEdit* codeBox(const std::string& text, const QString& name, QWidget* parent) {
  auto* box = new QPlainTextEdit(qt(text), parent);
  box->setReadOnly(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  box->setFont(fixedPitchFont());
  box->setAccessibleName(name);
  const int lines = std::min(static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1, 8);
  box->setFixedHeight(QFontMetrics(box->font()).lineSpacing() * lines + 2 * box->frameWidth() + 8);
  return box;
}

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
  auto* text = codeBox(rule.text, QStringLiteral("Rule for ") + qt(rule.heading), block);
  ruleTexts_.push_back(text);
  layout->addWidget(text);
  layout->addWidget(wrapped("The commands that apply it as root:", block));
  auto* commands = codeBox(rule.commands, QStringLiteral("Commands for ") + qt(rule.heading), block);
  commandTexts_.push_back(commands);
  layout->addWidget(commands);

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
