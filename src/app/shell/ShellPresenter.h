#pragma once
// The windows the application delegate opens or asks about, as one interface the toolkit shell
// implements: the first-run permission window, and the questions and request the automatic setup
// review puts to the Identify Display and setup-window presenters. Tests use a recording fake.
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "app/shell/OnboardingView.h"
#include "coordinator/TouchSetupPermission.h"
#include "foundation/Uuid.h"

namespace orvelo {

class HIDManager;

// Names one window the presenter opened; never reused within a process.
using ShellWindowID = std::uint64_t;

// Hears of a window's close before it goes, whoever closed it (the user, `onDone`, or the
// delegate's own closeWindow call).
class ShellWindowDelegate {
 public:
  virtual ~ShellWindowDelegate() = default;
  virtual void windowWillClose(ShellWindowID window) = 0;
};

class ShellPresenter {
 public:
  virtual ~ShellPresenter() = default;

  // Opens the first-run window hosting `view`: OnboardingView's size and title, titled and
  // closable only, floating, centred, made key and ordered front. `delegate` is its window
  // delegate, held weakly.
  virtual ShellWindowID showOnboarding(OnboardingView view, std::weak_ptr<ShellWindowDelegate> delegate) = 0;
  // Switches the hosted view to `permission` in place, without ordering the window front.
  virtual void updateOnboarding(ShellWindowID window, TouchSetupPermission permission) = 0;
  // Closes the window (its delegate hears windowWillClose first); nothing when already gone.
  virtual void closeWindow(ShellWindowID window) = 0;

  // An Identify Display flow is on screen.
  virtual bool isIdentifyFlowOpen() const = 0;
  // A setup wizard or calibration window is open.
  virtual bool isSetupWindowOpen() const = 0;
  // Opens the setup wizard on its own initiative for `attachment` (report messages are dropped);
  // whether a wizard started shows in the coordinator's wizardActive afterwards. Asked again on
  // each later review while no wizard started.
  virtual void presentWizardAutomatically(HIDManager& manager, const Uuid& attachment) = 0;
};

}  // namespace orvelo
