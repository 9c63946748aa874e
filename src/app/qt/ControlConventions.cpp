#include "app/qt/ControlConventions.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace orvelo {
namespace {

constexpr const char* kDecorativeProperty = "orveloDecorative";

// A picker is read by its label, with the entry it shows as its value. The toolkit's own view
// names a picker by its value on this desktop, so a screen reader says "0°" where the user needs
// "Touch rotation". A picker the application left unnamed keeps the toolkit's reading.
class PickerAccessible final : public QAccessibleWidget {
 public:
  explicit PickerAccessible(QComboBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name:
        return picker()->accessibleName().isEmpty() ? picker()->currentText() : picker()->accessibleName();
      case QAccessible::Value:
        return picker()->currentText();
      default:
        return QAccessibleWidget::text(kind);
    }
  }
  // The list of entries, as the toolkit's own view has it.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == picker()->view() ? 0 : -1;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      picker()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  QComboBox* picker() const { return static_cast<QComboBox*>(widget()); }
};

// A plain container whose ornaments are not among its children.
class OrnamentFreeContainer final : public QAccessibleWidget {
 public:
  OrnamentFreeContainer(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  int childCount() const override { return static_cast<int>(children().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto all = children();
    if (index < 0 || index >= static_cast<int>(all.size())) return nullptr;
    return QAccessible::queryAccessibleInterface(all[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto all = children();
    const auto found = std::find(all.begin(), all.end(), child ? child->object() : nullptr);
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
  }

 private:
  // As the toolkit lists a widget's children (windows of their own are not), less ornaments.
  std::vector<QObject*> children() const {
    std::vector<QObject*> listed;
    for (QObject* object : widget()->children()) {
      const auto* child = qobject_cast<QWidget*>(object);
      if (child && !child->isWindow() && !isDecorative(child)) listed.push_back(object);
    }
    return listed;
  }
};

QAccessibleInterface* accessibleControl(const QString& key, QObject* object) {
  // Only the exact class: a subclass of these with a view of its own keeps it, as it is asked
  // for by its own name first.
  const QLatin1StringView exact(object->metaObject()->className());
  if (key != exact) return nullptr;
  if (auto* picker = qobject_cast<QComboBox*>(object)) {
    return picker->isEditable() ? nullptr : new PickerAccessible(picker);
  }
  if (key == QLatin1StringView("QWidget")) return new OrnamentFreeContainer(static_cast<QWidget*>(object), QAccessible::Client);
  if (key == QLatin1StringView("QFrame")) return new OrnamentFreeContainer(static_cast<QWidget*>(object), QAccessible::Border);
  return nullptr;
}

// Passes the wheel from an unfocused control to the page it lies on.
class WheelGuard final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = static_cast<QWidget*>(watched);
    if (control->hasFocus()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    for (QWidget* ancestor = control->parentWidget(); ancestor && !ancestor->isWindow(); ancestor = ancestor->parentWidget()) {
      auto* page = qobject_cast<QAbstractScrollArea*>(ancestor);
      if (!page) continue;
      // Delivered where the page takes it: its viewport, which hands it to the scroll bar.
      QWidget* viewport = page->viewport();
      QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                            wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                            wheel->source());
      QCoreApplication::sendEvent(viewport, &forwarded);
      wheel->accept();
      return true;
    }
    // Nothing scrolls here: the event goes on to the control's parents, unused by the control.
    wheel->ignore();
    return true;
  }
};

QObject* wheelGuard() {
  // Owned by the application, so it goes with it.
  static QPointer<WheelGuard> guard;
  if (!guard) guard = new WheelGuard(QCoreApplication::instance());
  return guard;
}

bool takesTab(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

void collectChildControls(QWidget* widget, std::vector<QWidget*>& controls);

void collectControl(QWidget* widget, std::vector<QWidget*>& controls) {
  if (widget->isWindow()) return;
  if (takesTab(widget)) {
    controls.push_back(widget);
    // A control owns its inner parts; a scroll area that takes the focus still shows a page.
    if (!qobject_cast<QAbstractScrollArea*>(widget)) return;
  }
  collectChildControls(widget, controls);
}

void collectLayoutControls(QLayout* layout, std::vector<QWidget*>& controls, std::vector<QWidget*>& placed) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) {
      placed.push_back(widget);
      collectControl(widget, controls);
    } else if (QLayout* inner = item->layout()) {
      collectLayoutControls(inner, controls, placed);
    }
  }
}

void collectChildControls(QWidget* widget, std::vector<QWidget*>& controls) {
  std::vector<QWidget*> placed;
  if (QLayout* layout = widget->layout()) collectLayoutControls(layout, controls, placed);
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || std::find(placed.begin(), placed.end(), child) != placed.end()) continue;
    // Outside the layouts: placed by hand, or a part on its way out (hidden, deleted later).
    if (child->isHidden()) continue;
    collectControl(child, controls);
  }
}

QString controlLabel(const QWidget* control) {
  if (!control->accessibleName().isEmpty()) return control->accessibleName();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  return {};
}

}  // namespace

void installAccessibleControls() {
  static const bool installed = [] {
    QAccessible::installFactory(&accessibleControl);
    return true;
  }();
  (void)installed;
}

void ignoreWheelUntilFocused(QWidget* control) {
  if (qobject_cast<QScrollBar*>(control)) return;
  // A control that took the focus from the wheel itself would keep every later notch.
  if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
  control->installEventFilter(wheelGuard());
}

void markDecorative(QWidget* widget) {
  installAccessibleControls();
  widget->setProperty(kDecorativeProperty, true);
}

bool isDecorative(const QWidget* widget) { return widget->property(kDecorativeProperty).toBool(); }

std::vector<QWidget*> controlsInVisualOrder(QWidget* root) {
  std::vector<QWidget*> controls;
  collectChildControls(root, controls);
  return controls;
}

void applyControlConventions(QWidget* root) {
  installAccessibleControls();
  QWidget* window = root->window();
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->window() != window) continue;
    if (qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget)) {
      ignoreWheelUntilFocused(widget);
    }
  }
  const auto order = controlsInVisualOrder(window);
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

FocusPlace FocusPlace::of(QWidget* part) {
  FocusPlace place;
  const QWidget* focused = part->window()->focusWidget();
  if (!focused || !part->isAncestorOf(focused)) return place;
  const auto controls = controlsInVisualOrder(part);
  const auto found = std::find_if(controls.begin(), controls.end(), [focused](const QWidget* control) {
    return control == focused || control->isAncestorOf(focused);
  });
  if (found == controls.end()) return place;
  place.held_ = true;
  place.kind_ = (*found)->metaObject()->className();
  place.label_ = controlLabel(*found);
  place.position_ = static_cast<std::size_t>(found - controls.begin());
  place.alike_ = static_cast<std::size_t>(std::count_if(controls.begin(), found, [&place](const QWidget* control) {
    return place.kind_ == control->metaObject()->className() && controlLabel(control) == place.label_;
  }));
  return place;
}

void FocusPlace::restoreIn(QWidget* replacement) const {
  if (!held_) return;
  const auto controls = controlsInVisualOrder(replacement);
  const auto canTake = [replacement](const QWidget* control) {
    return control->isVisibleTo(replacement->window()) && control->isEnabled();
  };
  QWidget* target = nullptr;
  std::size_t alike = 0;
  for (QWidget* control : controls) {
    if (kind_ != control->metaObject()->className() || controlLabel(control) != label_) continue;
    if (alike++ == alike_) {
      target = control;
      break;
    }
  }
  if (target && !canTake(target)) target = nullptr;
  for (std::size_t i = position_; !target && i < controls.size(); ++i) {
    if (canTake(controls[i])) target = controls[i];
  }
  for (auto control = controls.rbegin(); !target && control != controls.rend(); ++control) {
    if (canTake(*control)) target = *control;
  }
  if (target) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace orvelo
