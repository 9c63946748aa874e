#pragma once
// The toolkit's image of OrveloBrandIcon: the shipped icon, loaded on first use and kept for the
// process; without it (or when it cannot be read) the application's own icon. Main thread only.

#include <QIcon>
#include <QLabel>

#include "app/OrveloBrandIcon.h"

namespace orvelo {

const QIcon& brandIcon();

// A label drawing the icon at `icon.size` points square, hidden from accessibility.
QLabel* brandIconLabel(OrveloBrandIcon icon, QWidget* parent);

}  // namespace orvelo
