#pragma once
// How the controls of every window of the application meet the keyboard, the wheel and the
// assistive technologies, as desktop settings panels do:
// - a slider, spin box or picker takes the wheel only while it holds the keyboard focus (the
//   user clicked it or tabbed to it); otherwise the wheel scrolls the page it lies on, so
//   scrolling down a page never changes a setting on the way;
// - Tab follows what the user sees, top to bottom and leading to trailing, however late a part
//   of the window was built;
// - an ornament (an icon beside a text that says the same) is left out of what assistive
//   technologies read;
// - a part that is rebuilt gives the keyboard focus back to the control that stands where the
//   focused one stood.
// A window calls applyControlConventions() once it is built and again after it rebuilds a part.
//
// Main thread only, after the QApplication exists.

#include <QByteArray>
#include <QString>
#include <vector>

class QWidget;

namespace orvelo {

// Installs, once per process, the accessible views that name a picker by its label (its
// accessible name) rather than by its value, and that keep ornaments out of their parent's
// children. Run before any window is shown; the helpers below run it too.
void installAccessibleControls();

// The wheel rule above for one slider, spin box or picker (a scroll bar keeps the wheel).
void ignoreWheelUntilFocused(QWidget* control);

// Keeps `widget` out of what assistive technologies read: it says nothing its neighbours do not.
void markDecorative(QWidget* widget);
bool isDecorative(const QWidget* widget);

// The wheel rule for every slider, spin box and picker under `root`, and a Tab order of the whole
// window of `root` that follows its layouts.
void applyControlConventions(QWidget* root);

// The widgets under `root` that Tab stops at, in the order of their layouts: top to bottom, and
// leading to trailing within a row. Hidden ones are listed where they would appear.
std::vector<QWidget*> controlsInVisualOrder(QWidget* root);

// Where the keyboard focus was inside a part of a window that is about to be rebuilt.
class FocusPlace {
 public:
  // The control under `part` that holds its window's focus; an empty place when none does.
  static FocusPlace of(QWidget* part);
  bool empty() const { return !held_; }
  // Gives the focus to the control of `replacement` that stands in the remembered one's place:
  // the same kind of control with the same label (the same one of several alike), else the one
  // at the same position among the part's controls, else the last one. Nothing when the place
  // is empty or the replacement has no control that can take the focus.
  void restoreIn(QWidget* replacement) const;

 private:
  bool held_ = false;
  QByteArray kind_;
  QString label_;
  // Among the part's controls of the same kind and label.
  std::size_t alike_ = 0;
  // Among all the part's controls.
  std::size_t position_ = 0;
};

}  // namespace orvelo
