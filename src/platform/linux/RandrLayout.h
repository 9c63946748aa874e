#pragma once
// How the outputs XRandR reports become the display services' screens: a pure step, so the
// coordinate conversion, ordering and per-display facts can be checked without an X server.
//
// X places CRTCs in root-window pixels (origin top-left of the root window, y down). Screens are
// in desktop coordinates: the primary output's bottom-left corner at the origin, y up, one point
// per pixel. X states a CRTC's rotation counter-clockwise; the display services report it
// clockwise. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/EdidInfo.h"
#include "ports/DisplayServices.h"

namespace orvelo {

// One connected output that drives a CRTC, as read from the server.
struct RandrOutput {
  std::string name;   // "eDP-1", "HDMI-2"
  std::uint32_t id = 0;  // the output's XID
  // The CRTC's rectangle in root-window pixels (already turned for its rotation).
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  // The CRTC's RandR rotation bits (RR_Rotate_0 = 1, _90 = 2, _180 = 4, _270 = 8; reflections
  // above).
  std::uint16_t rotation = 1;
  bool primary = false;
  std::optional<EdidInfo> edid;
};

// Everything the display services answer about one display.
struct RandrDisplay {
  DisplayServices::Screen screen;
  std::uint32_t vendorNumber = 0;
  std::uint32_t modelNumber = 0;
  bool builtin = false;
  double rotation = 0;  // clockwise degrees
  std::optional<std::string> uuid;
  friend bool operator==(const RandrDisplay&, const RandrDisplay&) = default;
};

// The screens of `outputs`, the primary first and the others in the server's order. With no
// output marked primary the first one serves as primary (X lets a session leave it unset). A
// display's UUID comes from its EDID; when two connected outputs would share one, each of them
// also takes in its connector's name.
std::vector<RandrDisplay> layoutDisplays(const std::vector<RandrOutput>& outputs);

// Clockwise degrees (0, 90, 180, 270) of RandR rotation bits; 0 for bits naming no rotation.
double clockwiseDegrees(std::uint16_t rotation);

// Panels wired inside the machine: embedded DisplayPort, LVDS and DSI connectors.
bool isBuiltinOutputName(std::string_view name);

}  // namespace orvelo
