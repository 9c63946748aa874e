#pragma once
// One contact of a touch frame, as every decoder delivers it and everything downstream consumes
// it. A frame is a vector of TouchPoint sorted by ascending contactID with no contactID twice; an
// empty frame means nothing touches. Coordinates are normalised to 0...32767 whatever the
// controller's logical range.

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Uuid.h"

namespace orvelo {

struct TouchPoint {
  static constexpr std::uint16_t kMaxCoordinate = 32767;

  // Draws a fresh id: two points of the same contact in successive frames have different ids
  // (the id only identifies list rows in the user interface). No equality of its own.
  TouchPoint(bool tipSwitch, std::uint8_t contactID, std::uint16_t x, std::uint16_t y)
      : id(Uuid::processUnique()), tipSwitch(tipSwitch), contactID(contactID), x(x), y(y) {}

  Uuid id;
  bool tipSwitch;
  std::uint8_t contactID;
  std::uint16_t x;
  std::uint16_t y;

  // Raises `peak` to active.size() when the frame holds more than max(peak, 2) contacts, all
  // on the surface's coordinate range, with distinct contact ids and distinct positions. One or
  // two contacts never count, and the peak never decreases.
  static void updateCatalogPeak(std::int64_t& peak, std::span<const TouchPoint> active);
};

using TouchFrame = std::vector<TouchPoint>;

// Whether any contact of the frame touches the surface (tip switch down).
inline bool anyContactDown(std::span<const TouchPoint> frame) {
  for (const TouchPoint& point : frame) {
    if (point.tipSwitch) return true;
  }
  return false;
}

}  // namespace orvelo
