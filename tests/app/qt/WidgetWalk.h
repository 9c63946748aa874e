#pragma once
// Walks a window as a keyboard user and a screen reader do, offscreen: the controls Tab visits,
// by the names assistive technologies read, and what those technologies would read wrong. Any
// window's test can call them.

#include <QAccessible>
#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

namespace orvelo::testing {

// The name assistive technologies read for `widget`.
inline QString accessibleNameOf(QWidget* widget) {
  const auto* view = QAccessible::queryAccessibleInterface(widget);
  return view ? view->text(QAccessible::Name) : QString();
}

// The controls Tab visits in `window`, once round from the first after the window's own focus,
// by their accessible names. The window is made the active one.
inline std::vector<std::string> tabOrder(QWidget* window) {
  QApplication::setActiveWindow(window);
  // From the window itself: the first Tab goes to the first control.
  window->setFocus(Qt::ActiveWindowFocusReason);
  std::vector<std::string> names;
  std::set<QWidget*> visited;
  // Bounded: a chain that never comes round again fails the caller's comparison, not the run.
  for (int step = 0; step < 500; ++step) {
    QWidget* from = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(from, Qt::Key_Tab);
    QWidget* reached = window->focusWidget();
    if (!reached || !visited.insert(reached).second) break;
    names.push_back(reached == window ? "<window>" : accessibleNameOf(reached).toStdString());
  }
  return names;
}

// What assistive technologies would read wrong in what `widget` shows (a hidden part is not
// read; expand it to have it walked): a control (what can take the focus, be pressed, set or
// chosen) without a name or named by its value, and an image without a name (an ornament left
// in, or a picture left unexplained). One line each: "<class> '<name>' (value '<value>'):
// <problem>".
inline std::vector<std::string> accessibilityProblems(QWidget* widget) {
  static const std::set<QAccessible::Role> leafControls{
      QAccessible::PushButton, QAccessible::CheckBox,       QAccessible::RadioButton, QAccessible::ComboBox,
      QAccessible::Slider,     QAccessible::SpinBox,        QAccessible::Dial,        QAccessible::PageTab,
      QAccessible::ButtonMenu, QAccessible::ButtonDropDown, QAccessible::EditableText, QAccessible::ProgressBar,
  };
  std::vector<std::string> problems;
  const auto describe = [](QAccessibleInterface* view, const char* problem) {
    const char* kind = view->object() ? view->object()->metaObject()->className() : "?";
    return std::string(kind) + " '" + view->text(QAccessible::Name).toStdString() +
           "' (value '" + view->text(QAccessible::Value).toStdString() + "'): " + problem;
  };
  std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(widget)};
  while (!pending.empty()) {
    QAccessibleInterface* view = pending.back();
    pending.pop_back();
    if (!view || !view->isValid() || view->state().invisible) continue;
    const auto* object = view->object();
    const bool window = object && object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow();
    const bool leaf = leafControls.contains(view->role());
    const QString name = view->text(QAccessible::Name);
    const QString value = view->text(QAccessible::Value);
    if (leaf || (view->state().focusable && !window)) {
      if (name.trimmed().isEmpty()) {
        problems.push_back(describe(view, "a control without a name"));
      } else if (name == value) {
        problems.push_back(describe(view, "a control named by its value"));
      }
    }
    if (view->role() == QAccessible::Graphic && name.trimmed().isEmpty()) problems.push_back(describe(view, "an unnamed image"));
    // A control's inner parts (a picker's list) are the toolkit's business.
    if (leaf) continue;
    for (int i = 0; i < view->childCount(); ++i) pending.push_back(view->child(i));
  }
  return problems;
}

}  // namespace orvelo::testing
