/*
 * Builds the support report window's pages on a stacked widget. The first page shows the report
 * heading, an optional summary, two notes, a read-only monospaced preview and the record, close
 * and save buttons. Record asks the model for a raw sample model and, when one comes back while
 * showRawSample is set, puts a RawTouchSampleViewWidget page on top; that page shares its model
 * through shared_ptr, redraws through the model's onChange, and on leaving is removed, deleted
 * later, and the report redrawn. pageKey binds window-wide keys to one page's buttons.
 */
#include "app/qt/support/SupportReportWidgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/qt/FixedPitchFont.h"
#include "app/qt/QtText.h"

namespace orvelo {
namespace {

constexpr int kPadding = 22;  // points, every edge
constexpr int kSpacing = 14;  // points

QLabel* sampleOrReportHeading(std::string_view text, QWidget* parent) {
  auto* heading = new QLabel(qt(text), parent);
  heading->setFont(scaledFont(heading->font(), 1.4, QFont::DemiBold));
  heading->setAccessibleDescription(QStringLiteral("heading"));
  return heading;
}

QLabel* wrappedLine(std::string_view text, QWidget* parent, bool secondary) {
  auto* label = new QLabel(qt(text), parent);
  label->setWordWrap(true);
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QVBoxLayout* paddedColumn(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kSpacing);
  // Both pages get the same minimum size, so switching pages in the stack asks for no different
  // minimum.
  page->setMinimumSize(static_cast<int>(SupportReportView::kMinimumWidth), static_cast<int>(SupportReportView::kMinimumHeight));
  return layout;
}

// A key of the page wherever the focus is in the window; the toolkit matches a shortcut only
// while its page is shown, so the hidden page of the window keeps its keys out.
void pageKey(QWidget* page, const QKeySequence& key, QPushButton* button) {
  auto* shortcut = new QShortcut(key, page);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, button, [button] {
    // Checked on each activation, so a key does nothing for a button that render has hidden.
    if (button->isVisible() && button->isEnabled()) button->click();
  });
}

}  // namespace

RawTouchSampleViewWidget::RawTouchSampleViewWidget(std::shared_ptr<RawTouchSampleView> view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  auto* layout = paddedColumn(this);
  layout->addWidget(sampleOrReportHeading(RawTouchSampleView::kHeading, this));
  layout->addWidget(wrappedLine(RawTouchSampleView::kExplanation, this, false));
  layout->addWidget(wrappedLine(RawTouchSampleView::kRetention, this, true));
  busy_ = new QProgressBar(this);
  // A range of 0 to 0 turns the progress bar into an indeterminate busy indicator.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  // With no visible text, the accessible name is what tells assistive tools that a recording runs.
  busy_->setAccessibleName(qt(RawTouchSampleView::kRecording));
  layout->addWidget(busy_);
  // Starts empty; render fills it and decides whether it shows.
  status_ = wrappedLine("", this, false);
  layout->addWidget(status_);
  saveFailed_ = wrappedLine(RawTouchSampleView::kSaveFailed, this, false);
  layout->addWidget(saveFailed_);
  layout->addStretch();

  auto* row = new QHBoxLayout;
  back_ = new QPushButton(qt(RawTouchSampleView::kBack), this);
  start_ = new QPushButton(qt(RawTouchSampleView::kStartRecording), this);
  save_ = new QPushButton(qt(RawTouchSampleView::kSaveSample), this);
  start_->setDefault(true);
  // Both are default buttons, but render shows each only for a different primary value, so at most
  // one of them is visible at a time.
  save_->setDefault(true);
  row->addWidget(back_);
  row->addStretch();
  row->addWidget(start_);
  row->addWidget(save_);
  layout->addLayout(row);

  QObject::connect(back_, &QPushButton::clicked, this, [this] { view_->back(); });
  QObject::connect(start_, &QPushButton::clicked, this, [this] { view_->start(); });
  QObject::connect(save_, &QPushButton::clicked, this, [this] { view_->save(); });
  pageKey(this, QKeySequence(Qt::Key_Escape), back_);
  // The model outlives this widget through shared_ptr, so the destructor must clear this callback
  // before the captured this dangles.
  view_->onChange = [this] { render(); };
  render();
}

RawTouchSampleViewWidget::~RawTouchSampleViewWidget() {
  view_->onChange = nullptr;
  // Runs after onChange is cleared, so any change the discard reports reaches no widget.
  view_->discard();
}

void RawTouchSampleViewWidget::render() {
  const auto text = view_->statusText();
  // status() may be empty; the busy bar shows only when a status exists and it is recording.
  const bool recording = view_->status() && view_->status()->isRecording();
  busy_->setVisible(recording);
  status_->setVisible(text.has_value());
  // An absent status also empties the text, so no stale line remains hidden behind it.
  status_->setText(text ? qt(*text) : QString());
  saveFailed_->setVisible(view_->saveFailed());
  const auto primary = view_->primary();
  start_->setVisible(primary == RawTouchSampleView::Primary::startRecording);
  save_->setVisible(primary == RawTouchSampleView::Primary::saveSample);
}

SupportReportViewWidget::SupportReportViewWidget(SupportReportView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);

  report_ = new QWidget(pages_);
  auto* layout = paddedColumn(report_);
  layout->addWidget(sampleOrReportHeading(SupportReportView::kHeading, report_));
  summary_ = new QLabel(report_);
  summary_->setWordWrap(true);
  summary_->setFont(scaledFont(summary_->font(), 0.95, QFont::Medium));
  layout->addWidget(summary_);
  layout->addWidget(wrappedLine(SupportReportView::kIntroduction, report_, true));
  layout->addWidget(wrappedLine(SupportReportView::kPrivacy, report_, true));

  preview_ = new QPlainTextEdit(report_);
  preview_->setReadOnly(true);
  // Read-only but selectable by mouse and keyboard, so the user can copy the preview but not edit
  // it.
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  preview_->setFont(fixedPitchFont());
  preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  preview_->setAccessibleName(qt(SupportReportView::kPreviewLabel));
  // Stretch factor 1 gives the preview all the page's spare height.
  layout->addWidget(preview_, 1);

  auto* row = new QHBoxLayout;
  record_ = new QPushButton(qt(SupportReportView::kRecordSample), report_);
  close_ = new QPushButton(qt(SupportReportView::kClose), report_);
  save_ = new QPushButton(qt(SupportReportView::kSave), report_);
  save_->setDefault(true);
  row->addWidget(record_);
  row->addStretch();
  row->addWidget(close_);
  row->addWidget(save_);
  layout->addLayout(row);
  pages_->addWidget(report_);

  QObject::connect(record_, &QPushButton::clicked, this, [this] { showRawSample(); });
  QObject::connect(close_, &QPushButton::clicked, this, [this] { view_.pressClose(); });
  QObject::connect(save_, &QPushButton::clicked, this, [this] { view_.pressSave(); });
  pageKey(report_, QKeySequence(Qt::Key_Escape), close_);
  // These shortcuts belong to report_, so they stop matching while the raw sample page is on top.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) pageKey(report_, QKeySequence(key), save_);
  render();
}

void SupportReportViewWidget::render() {
  const auto summary = view_.summary();
  summary_->setVisible(summary.has_value());
  summary_->setText(summary ? qt(*summary) : QString());
  preview_->setPlainText(QString::fromStdString(view_.shownText()));
  record_->setVisible(view_.offersRawSample());
}

void SupportReportViewWidget::showRawSample() {
  // The model is told first; the page appears only if it then has showRawSample set and hands back
  // a model, otherwise the report stays.
  view_.recordTouchSample();
  // The model later calls this callback to leave the raw sample page, which runs leaveRawSample.
  auto model = view_.makeRawSampleView([this] { leaveRawSample(); });
  if (!view_.showRawSample || !model) return;
  rawSample_ = new RawTouchSampleViewWidget(std::move(model), pages_);
  pages_->addWidget(rawSample_);
  pages_->setCurrentWidget(rawSample_);
  // Focus moves into the new page so its keys and tab order start there.
  rawSample_->setFocus();
}

void SupportReportViewWidget::leaveRawSample() {
  view_.rawSampleClosed();
  if (rawSample_) {
    // Removed from the stack at once so it stops showing, although deletion waits.
    pages_->removeWidget(rawSample_);
    // Later: this runs inside the screen's own button press.
    rawSample_->deleteLater();
    // Nulling makes rawSample() report no page and makes a second leave skip the removal.
    rawSample_ = nullptr;
  }
  pages_->setCurrentWidget(report_);
  // Redrawn because the model may have changed while the raw sample page was shown.
  render();
}

}  // namespace orvelo
