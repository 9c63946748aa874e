#pragma once
// A scripted coordinator for the view models: a test sets the published state (will-change is
// announced first, as the real coordinator does) and reads back every operation the views asked
// for, in order. Operations act like the coordinator's: a capture request equal to the current
// state is recorded and otherwise ignored. A raw sample start hands out a fresh identifier unless
// the test refuses it; saves wait for the test to answer them, as the real write answers later.

#include <utility>
#include <vector>

#include "app/UiCoordinator.h"
#include "foundation/Clock.h"

namespace orvelo::testing {

class FakeUiCoordinator final : public UiCoordinator {
 public:
  UiCoordinatorState state() const override { return state_; }
  Subscription subscribeWillChange(std::function<void()> handler) const override {
    return willChange_.subscribe(std::move(handler));
  }
  void setTouchCapturePaused(bool paused) override {
    capturePausedRequests.push_back(paused);
    if (state_.touchCapturePaused == paused) return;
    auto next = state_;
    next.touchCapturePaused = paused;
    setState(next);
  }

  SupportDiagnosticPackage makeSupportPackage() override {
    ++supportPackagesMade;
    return SupportDiagnosticPackage::create("1.4", true, true, std::nullopt, {}, clock_);
  }
  std::optional<Uuid> startRawTouchSample(std::function<void(const RawTouchSampleStatus&)> onChange) override {
    if (refuseRawSample) return std::nullopt;
    sampleHandler = std::move(onChange);
    sampleStarts.push_back(Uuid::random());
    return sampleStarts.back();
  }
  void saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                          std::function<void(Expected<void, files::FileError>)> completion) override {
    sampleSaves.push_back({id, std::move(destination), std::move(completion)});
  }
  // Like the coordinator: the running sample's starter hears discarded, once.
  void discardRawTouchSample(const std::optional<Uuid>& id) override {
    sampleDiscards.push_back(id);
    if (!sampleHandler || (id && *id != sampleStarts.back())) return;
    const auto handler = std::exchange(sampleHandler, nullptr);
    handler(RawTouchSampleStatus::discarded());
  }

  void setState(const UiCoordinatorState& state) {
    willChange_.emit();
    state_ = state;
  }

  // Every setTouchCapturePaused argument, in order.
  std::vector<bool> capturePausedRequests;

  int supportPackagesMade = 0;
  bool refuseRawSample = false;
  // The identifiers handed out, the last start's status handler, every discard's argument.
  std::vector<Uuid> sampleStarts;
  std::function<void(const RawTouchSampleStatus&)> sampleHandler;
  std::vector<std::optional<Uuid>> sampleDiscards;
  struct PendingSave {
    Uuid id;
    std::filesystem::path destination;
    std::function<void(Expected<void, files::FileError>)> completion;
  };
  std::vector<PendingSave> sampleSaves;

 private:
  UiCoordinatorState state_;
  Signal<> willChange_;
  FakeClock clock_;
};

}  // namespace orvelo::testing
