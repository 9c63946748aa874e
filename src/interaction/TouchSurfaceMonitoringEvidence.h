#pragma once
// How the change monitoring of one surface observation was installed: in place, not asked for,
// or which registration failed and why. Travels in the surface observation, the probe's evidence
// and the support report. A plain value, any thread.
//
// JSON: {"state"} always, "failedStep" only when present; both as their case names.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"

namespace orvelo {

struct TouchSurfaceMonitoringEvidence {
  enum class State {
    notRequested,      // the collector did not ask for monitoring
    monitoring,        // every registration is in place and the validity is ready
    unsupported,       // the application does not send a notification that is needed
    permissionDenied,  // the accessibility service is disabled for this process
    timedOut,          // the collection's deadline passed before the registrations were done
    unavailable,       // any other refusal, a missing desktop window or a full desktop watch
  };

  // One registration each, in the order they are made (after `create`, the observer itself): the
  // application's eight notifications, the window's three, the touched surface's destruction,
  // and the selected text's change and destruction.
  enum class Step {
    create,
    focusedWindow,
    focusedElement,
    layout,
    mainWindow,
    windowCreated,
    sheetCreated,
    hidden,
    deactivated,
    moved,
    resized,
    windowDestroyed,
    surfaceDestroyed,
    selectionChanged,
    textDestroyed,
  };

  State state = State::notRequested;
  std::optional<Step> failedStep;

  friend bool operator==(const TouchSurfaceMonitoringEvidence&, const TouchSurfaceMonitoringEvidence&) = default;
};

void to_json(nlohmann::json& json, const TouchSurfaceMonitoringEvidence& evidence);

template <>
struct EnumText<TouchSurfaceMonitoringEvidence::State> {
  using S = TouchSurfaceMonitoringEvidence::State;
  static constexpr std::array<std::pair<S, std::string_view>, 6> entries{{
      {S::notRequested, "notRequested"},
      {S::monitoring, "monitoring"},
      {S::unsupported, "unsupported"},
      {S::permissionDenied, "permissionDenied"},
      {S::timedOut, "timedOut"},
      {S::unavailable, "unavailable"},
  }};
};

template <>
struct EnumText<TouchSurfaceMonitoringEvidence::Step> {
  using S = TouchSurfaceMonitoringEvidence::Step;
  static constexpr std::array<std::pair<S, std::string_view>, 15> entries{{
      {S::create, "create"},
      {S::focusedWindow, "focusedWindow"},
      {S::focusedElement, "focusedElement"},
      {S::layout, "layout"},
      {S::mainWindow, "mainWindow"},
      {S::windowCreated, "windowCreated"},
      {S::sheetCreated, "sheetCreated"},
      {S::hidden, "hidden"},
      {S::deactivated, "deactivated"},
      {S::moved, "moved"},
      {S::resized, "resized"},
      {S::windowDestroyed, "windowDestroyed"},
      {S::surfaceDestroyed, "surfaceDestroyed"},
      {S::selectionChanged, "selectionChanged"},
      {S::textDestroyed, "textDestroyed"},
  }};
};

}  // namespace orvelo
