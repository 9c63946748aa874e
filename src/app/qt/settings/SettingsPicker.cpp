/*
 * A combo box that keeps the entry shown apart from the entry committed: committed_ holds the last
 * entry passed to the handler or drawn by showCommitted, while currentIndex() is what the closed
 * picker shows. Qt's activated signal goes through activated(), which in Commit::confirmed mode
 * drops activations fired inside a key or wheel step (marked by stepping_), so those steps only
 * move the shown entry. keyPressEvent then commits on Return or reverts on Escape, and
 * focusOutEvent reverts. popupShown_, set in showPopup, makes onPopupHidden_ run once per opened
 * list.
 */
#include "app/qt/settings/SettingsPicker.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QWheelEvent>
#include <utility>

#include "app/qt/ControlConventions.h"
#include "app/qt/QtText.h"

namespace orvelo {

SettingsPicker::SettingsPicker(std::string_view label, Commit commit, QWidget* parent)
    : QComboBox(parent), commit_(commit) {
  installAccessibleControls();
  setModel(new QStandardItemModel(this));
  setAccessibleName(qt(label));
  ignoreWheelUntilFocused(this);
  QObject::connect(this, &QComboBox::activated, this, [this](int index) { activated(index); });
  // The list keeps the shown entry selected, where a screen reader looks for the picker's value.
  QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (auto* selection = view()->selectionModel()) {
      selection->setCurrentIndex(model()->index(index, modelColumn()), QItemSelectionModel::ClearAndSelect);
    }
  });
}

void SettingsPicker::addEntry(std::string_view text, bool enabled) {
  // The cast holds because the constructor installed a QStandardItemModel; replacing the model
  // would break it.
  auto* entries = static_cast<QStandardItemModel*>(model());
  auto* item = new QStandardItem(qt(text));
  // Clearing both flags greys the entry and keeps it from being chosen or selected in the list.
  if (!enabled) item->setFlags(item->flags() & ~Qt::ItemIsEnabled & ~Qt::ItemIsSelectable);
  entries->appendRow(item);
}

void SettingsPicker::showCommitted(int index) {
  committed_ = index;
  // setCurrentIndex does not emit activated, so the handler is not called; -1 clears the shown
  // entry.
  setCurrentIndex(index);
}

void SettingsPicker::activated(int index) {
  // In eachStep mode every activation commits. In confirmed mode only a choice made outside a key
  // or wheel step commits, such as a click in the open list.
  if (stepping_ && commit_ == Commit::confirmed) return;
  commit(index);
}

void SettingsPicker::commit(int index) {
  // Set before the handler runs, so the handler already sees the new committedIndex().
  committed_ = index;
  if (onChoose_) onChoose_(index);
}

void SettingsPicker::revert() {
  setCurrentIndex(committed_);
}

void SettingsPicker::keyPressEvent(QKeyEvent* event) {
  const bool pending = commit_ == Commit::confirmed && currentIndex() != committed_;
  // The keypad's Enter carries KeypadModifier, so that bit is masked off; Ctrl+Return, for
  // example, falls through to the base handler.
  if (pending && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        commit(currentIndex());
        event->accept();
        return;
      case Qt::Key_Escape:
        revert();
        event->accept();
        return;
      default:
        break;
    }
  }
  // Any activated signal the base handler emits for this key arrives while stepping_ is true.
  stepping_ = true;
  QComboBox::keyPressEvent(event);
  stepping_ = false;
}

void SettingsPicker::wheelEvent(QWheelEvent* event) {
  stepping_ = true;
  QComboBox::wheelEvent(event);
  stepping_ = false;
}

void SettingsPicker::focusOutEvent(QFocusEvent* event) {
  // The open list takes the focus on its way to a choice; anything else leaves the picker.
  if (event->reason() != Qt::PopupFocusReason && commit_ == Commit::confirmed && currentIndex() != committed_) revert();
  QComboBox::focusOutEvent(event);
}

void SettingsPicker::showPopup() {
  popupShown_ = true;
  QComboBox::showPopup();
}

void SettingsPicker::hidePopup() {
  QComboBox::hidePopup();
  // Resets the flag and reads its old value, so a hidePopup with no list shown stays silent.
  if (!std::exchange(popupShown_, false)) return;
  if (onPopupHidden_) onPopupHidden_();
}

}  // namespace orvelo
