#pragma once
// Small helpers shared by the widgets: UTF-8 text to QString, a font scaled from another, and
// the thin horizontal line between the parts of a window.

#include <QFont>
#include <QFrame>
#include <QString>
#include <string_view>

namespace orvelo {

inline QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

inline QFont scaledFont(QFont font, double factor, QFont::Weight weight) {
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
  font.setWeight(weight);
  return font;
}

inline QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace orvelo
