#pragma once
// A monospaced font the font database confirms is fixed pitch. Fontconfig's "monospace" alias (and
// the toolkit's own fixed font, which follows it) may resolve to a family not marked fixed pitch
// where such a font is installed first; a report preview or a udev rule drawn in it misaligns.
// Tried in order: the toolkit's fixed font, DejaVu Sans Mono, Noto Mono, Liberation Mono; the
// first the database marks fixed pitch wins, the toolkit's font when none does.
//
// Main thread only, after the QApplication exists.

#include <QFont>

namespace orvelo {

QFont fixedPitchFont();

}  // namespace orvelo
