#include "app/qt/BrandIcon.h"

#include <QApplication>

#include "app/qt/ControlConventions.h"

namespace orvelo {

const QIcon& brandIcon() {
  // A function-local static: loaded exactly once even when several headers draw it together.
  static const QIcon icon = [] {
    if (const auto file = OrveloBrandIcon::file()) {
      QIcon loaded(QString::fromStdString(file->string()));
      if (!loaded.availableSizes().isEmpty() || !loaded.pixmap(64, 64).isNull()) return loaded;
    }
    return QApplication::windowIcon();
  }();
  return icon;
}

QLabel* brandIconLabel(OrveloBrandIcon icon, QWidget* parent) {
  auto* label = new QLabel(parent);
  const int edge = static_cast<int>(icon.size);
  label->setFixedSize(edge, edge);
  label->setPixmap(brandIcon().pixmap(edge, edge));
  label->setScaledContents(false);
  label->setAlignment(Qt::AlignCenter);
  // Decoration: nothing for the assistive technologies to read.
  markDecorative(label);
  return label;
}

}  // namespace orvelo
