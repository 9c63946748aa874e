#pragma once
// The picker of the panel's pages and windows: a closed list of entries, named by its label for
// assistive technologies, that takes the wheel only while focused (ControlConventions.h). A
// disabled entry stays listed, greyed, so the user sees what cannot be chosen. The user's choice
// reaches the page through one handler; drawing the committed entry never does.
//
// Main thread only.

#include <QComboBox>
#include <functional>
#include <string_view>

namespace orvelo {

class SettingsPicker final : public QComboBox {
 public:
  enum class Commit {
    // Every step is a choice: the arrows, typing and (while focused) the wheel on the closed
    // picker as well as an entry picked in its list.
    eachStep,
    // For a choice that clears stored data (a rotation clears the calibration) or remaps the
    // touchscreen: the arrows, typing and wheel on the closed picker only move the entry shown,
    // Return commits it, and Escape or leaving the picker puts the committed one back. An entry
    // picked in the open list commits at once.
    confirmed,
  };

  SettingsPicker(std::string_view label, Commit commit, QWidget* parent);

  void addEntry(std::string_view text, bool enabled);
  // Shows entry `index` (-1: none) as the committed one, without telling the handler.
  void showCommitted(int index);
  int committedIndex() const { return committed_; }

  // Heard with the entry the user chose.
  void setOnChoose(std::function<void(int)> handler) { onChoose_ = std::move(handler); }
  // Heard after the list closed, whether or not something was chosen in it.
  void setOnPopupHidden(std::function<void()> handler) { onPopupHidden_ = std::move(handler); }
  bool isPopupShown() const { return popupShown_; }

  void showPopup() override;
  void hidePopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void activated(int index);
  void commit(int index);
  void revert();

  Commit commit_;
  int committed_ = -1;
  // Inside a step of the closed picker (a key or the wheel).
  bool stepping_ = false;
  bool popupShown_ = false;
  std::function<void(int)> onChoose_;
  std::function<void()> onPopupHidden_;
};

}  // namespace orvelo
