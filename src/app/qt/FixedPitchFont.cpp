/*
 * Picks a family the font database confirms is fixed pitch, copying the system fixed font and
 * changing only its family so its size and other settings stay.
 */
#include "app/qt/FixedPitchFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace orvelo {

QFont fixedPitchFont() {
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // What the system font resolves to, not the name it asks for.
  const QString resolved = QFontInfo(system).family();
  if (QFontDatabase::isFixedPitch(resolved)) {
    QFont font = system;
    font.setFamily(resolved);
    return font;
  }
  for (const auto& family :
       {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Mono"), QStringLiteral("Liberation Mono")}) {
    // Each fallback must be installed and confirmed fixed pitch.
    if (QFontDatabase::families().contains(family) && QFontDatabase::isFixedPitch(family)) {
      QFont font = system;
      font.setFamily(family);
      font.setStyleHint(QFont::TypeWriter);
      return font;
    }
  }
  // Nothing confirmed: the system font as it is.
  return system;
}

}  // namespace orvelo
