#pragma once
// The menu-bar item's icon, from the delegate's mirrored flags: the calibration scope while
// calibrating, otherwise the application's own template image dimmed while disconnected, or,
// where that image is not shipped or cannot be read, a hand symbol filled while connected.

#include <string_view>

namespace orvelo {

struct MenuBarIcon {
  static constexpr std::string_view kAccessibilityLabel = "Orvelo";
  // The image resource: "MenuMark.png", drawn as an 18 x 18 point template image.
  static constexpr std::string_view kImageResource = "MenuMark";
  static constexpr std::string_view kImageExtension = "png";
  static constexpr double kImageSize = 18;  // points

  enum class Kind { systemSymbol, templateImage };
  Kind kind;
  std::string_view symbol;  // with systemSymbol
  double opacity = 1.0;     // with templateImage

  friend bool operator==(const MenuBarIcon&, const MenuBarIcon&) = default;
};

// `imageLoads`: whether the menu-bar image resource was found and read.
constexpr MenuBarIcon menuBarIcon(bool isCalibrating, bool isConnected, bool imageLoads) {
  if (isCalibrating) return {MenuBarIcon::Kind::systemSymbol, "scope"};
  if (imageLoads) return {MenuBarIcon::Kind::templateImage, {}, isConnected ? 1.0 : 0.4};
  return {MenuBarIcon::Kind::systemSymbol, isConnected ? "hand.point.right.fill" : "hand.point.right"};
}

}  // namespace orvelo
