#pragma once
// The two system permissions the driver needs, as the desktop answers for them: whether the
// process is trusted to read and drive the user interface (Accessibility), and whether it may
// listen to input devices (Input Monitoring). Also the one way to send the user to the settings
// pane that grants either.
//
// Every answer is read afresh, so a permission granted or withdrawn while the driver runs shows
// at the next read. Main thread only, like every caller of it.

#include <string_view>

#include "ports/HidSystem.h"

namespace orvelo {

class Permissions {
 public:
  // The answer of an Input Monitoring check (unknown: the system could not or would not say);
  // the same answer the HID system's own access check gives.
  using InputAccess = HidAccess;

  // The privacy panes the driver opens, by their settings anchors.
  static constexpr std::string_view kInputMonitoringPaneAnchor = "Privacy_ListenEvent";
  static constexpr std::string_view kAccessibilityPaneAnchor = "Privacy_Accessibility";

  virtual ~Permissions() = default;

  virtual bool isAccessibilityTrusted() const = 0;
  // Asks the system to offer the user the Accessibility grant (it may show its own prompt);
  // answers the trust as it stands now, which the user's answer does not change at once.
  virtual bool promptForAccessibility() = 0;
  virtual InputAccess inputMonitoringAccess() const = 0;
  // Opens the privacy pane named by `anchor`; false when nothing could be opened.
  virtual bool openPrivacyPane(std::string_view anchor) = 0;
};

}  // namespace orvelo
