#pragma once
// One display of a topology snapshot. A plain value: it holds no reference to any window-system
// object. Frames are in desktop coordinates (origin bottom-left of the primary display, y up),
// in points; see DisplayTopology for the conversion to event coordinates.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayModelKey.h"

namespace orvelo {

struct DisplayInfo {
  // The display's frame in desktop coordinates.
  Rect appKitFrame;
  // The identity the system trusts after continuity resolution; none when the display reported
  // no UUID or the topology provider withdrew it. Only that withdrawal ever changes it.
  std::optional<DisplayIdentity> identity;
  // The identity as the window system reported it; never withdrawn.
  std::optional<DisplayIdentity> reportedIdentity;
  // The name shown to the user (the display model catalog's presentation name where it has one).
  std::string name;
  // The window system's own name for the screen.
  std::string systemName;
  // The window system's numeric display ID; none when the screen reported none.
  std::optional<std::uint32_t> runtimeID;
  // Whether the display is built in; none without a runtime ID to ask.
  std::optional<bool> isBuiltin;
  // Clockwise rotation in degrees: always 0, 90, 180, 270 or none.
  std::optional<std::int64_t> rotationDegrees;
  // The display's EDID model; none when the system gave no valid key.
  std::optional<DisplayModelKey> modelKey;

  // Sets both identities from `identity`, `systemName` to `name` when none is given, and
  // normalises the rotation (remainder modulo 360, negative brought up; anything that is then
  // not a quarter turn becomes none).
  DisplayInfo(Rect appKitFrame, std::optional<DisplayIdentity> identity, std::string name,
              std::optional<std::uint32_t> runtimeID = std::nullopt, std::optional<bool> isBuiltin = std::nullopt,
              std::optional<std::int64_t> rotationDegrees = std::nullopt,
              std::optional<DisplayModelKey> modelKey = std::nullopt,
              std::optional<std::string> systemName = std::nullopt);

  // Longer side over shorter side of the frame; none unless both are above 0.
  std::optional<double> aspectRatio() const;

  // The maximum contact count the built-in display model catalog settles for this display's model
  // key and system name; none without a built-in catalog or when its documentation does not
  // settle one value.
  std::optional<std::int64_t> manufacturerDeclaredMaximumContacts() const;

  // A quarter-turn rotation normalised into 0...359, or none for anything else.
  static std::optional<std::int64_t> normalizedRotation(std::int64_t degrees);

  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

}  // namespace orvelo
