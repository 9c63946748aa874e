#pragma once
// The widgets that draw the shell's view models: the first-run permission window's content and
// the Help window's. Each renders its model and forwards presses to it. Main thread only.

#include <QWidget>

#include "app/shell/HelpView.h"
#include "app/shell/OnboardingView.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace orvelo {

class OnboardingWidget final : public QWidget {
 public:
  explicit OnboardingWidget(OnboardingView view, QWidget* parent = nullptr);
  // Draws another permission's texts in place.
  void setView(OnboardingView view);
  const OnboardingView& view() const { return view_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* laterButton() const { return later_; }

 private:
  void render();
  OnboardingView view_;
  QLabel* title_;
  QLabel* body_;
  QPushButton* later_;
  QPushButton* primary_;
};

class HelpWidget final : public QWidget {
 public:
  explicit HelpWidget(HelpView view, QWidget* parent = nullptr);
  QToolButton* gestureReferenceToggle() const { return toggle_; }
  QWidget* gestureReference() const { return reference_; }

 private:
  HelpView view_;
  QToolButton* toggle_;
  QWidget* reference_;
};

}  // namespace orvelo
