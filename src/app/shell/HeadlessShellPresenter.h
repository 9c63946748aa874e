#pragma once
// The shell presenter of a run without a window toolkit: it opens no window and logs what each
// window would show, so the first-run guidance still reaches the user (in the log) while the
// application shell decides exactly as it would with windows. A first-run "window" stays open
// until the delegate closes it; no Identify flow or setup window ever opens, and the automatic
// setup wizard is logged as not started (it needs a window), once per attachment until its status
// row changes: the delegate asks again on every Identify or status change, since no wizard starts.
//
// Main thread only.

#include <memory>
#include <optional>

#include "app/shell/ShellPresenter.h"
#include "connection/TouchConnectionStatus.h"
#include "foundation/Logger.h"

namespace orvelo {

class HeadlessShellPresenter final : public ShellPresenter {
 public:
  ShellWindowID showOnboarding(OnboardingView view, std::weak_ptr<ShellWindowDelegate> delegate) override;
  void updateOnboarding(ShellWindowID window, TouchSetupPermission permission) override;
  void closeWindow(ShellWindowID window) override;
  bool isIdentifyFlowOpen() const override { return false; }
  bool isSetupWindowOpen() const override { return false; }
  void presentWizardAutomatically(HIDManager& manager, const Uuid& attachment) override;

 private:
  struct Onboarding {
    ShellWindowID id;
    OnboardingView view;
    std::weak_ptr<ShellWindowDelegate> delegate;
  };
  void logOnboarding(const OnboardingView& view) const;

  // The attachment the "needs setting up" notice was last logged for, with its row then (none
  // when it had no row).
  struct SetupNotice {
    Uuid attachment;
    std::optional<TouchConnectionStatus> row;
    friend bool operator==(const SetupNotice&, const SetupNotice&) = default;
  };

  std::optional<Onboarding> onboarding_;
  std::optional<SetupNotice> lastSetupNotice_;
  ShellWindowID lastID_ = 0;
  Logger log_{"Shell"};
};

}  // namespace orvelo
