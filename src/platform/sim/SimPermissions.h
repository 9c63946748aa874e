#pragma once
// Permissions a test or the demonstration run sets directly. Both start granted, so a
// simulated run captures touchscreens unless a script withdraws a permission; every prompt and
// every pane opened is recorded. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ports/Permissions.h"

namespace orvelo {

class SimPermissions final : public Permissions {
 public:
  bool isAccessibilityTrusted() const override { return accessibilityTrusted_; }
  bool promptForAccessibility() override {
    ++accessibilityPrompts_;
    return accessibilityTrusted_;
  }
  InputAccess inputMonitoringAccess() const override { return inputAccess_; }
  bool openPrivacyPane(std::string_view anchor) override {
    openedPanes_.emplace_back(anchor);
    return true;
  }

  void setAccessibilityTrusted(bool trusted) { accessibilityTrusted_ = trusted; }
  void setInputMonitoringAccess(InputAccess access) { inputAccess_ = access; }
  std::int64_t accessibilityPrompts() const { return accessibilityPrompts_; }
  const std::vector<std::string>& openedPanes() const { return openedPanes_; }

 private:
  bool accessibilityTrusted_ = true;
  InputAccess inputAccess_ = InputAccess::granted;
  std::int64_t accessibilityPrompts_ = 0;
  std::vector<std::string> openedPanes_;
};

}  // namespace orvelo
