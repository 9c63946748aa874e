#pragma once
// What the Overview page says about the touch system: one headline, one guidance text, and the
// named questions both ask of the coordinator's state, which the page's actions ask too, so that
// a text naming a button ("Check Touch Input", "Try Touch Capture") shows together with it. Each
// text comes from an ordered list of rules where the first match wins; both lists are total.
//
// A value over one coordinator state; nothing is stored. The guidance reads the display topology
// through the coordinator, once, and only while one display choice is pending; whether a touch check
// can be offered is asked of the coordinator when needed. Main thread only.

#include <span>
#include <string>
#include <string_view>

#include "app/UiCoordinator.h"

namespace orvelo {

class OverviewStatus {
 public:
  OverviewStatus(const CoordinatorStatus& state, const UiCoordinator& coordinator)
      : state_(state), coordinator_(coordinator) {}

  // Not connected, exactly one status, and its previous mode awaits recovery.
  bool waitingForModeRecovery() const;
  // Not connected, nothing released, and some status watches passively.
  bool isWatchingForFirstTouch() const;
  // Not connected, and some status waits for its display.
  bool isWaitingForDisplayBeforeCapture() const;
  // The bindings need attention and the only binding has no display.
  bool needsOneDisplayChoice() const;
  // As above, and no status has seen a contact yet (judged by the first status).
  bool needsInputBeforeDisplayChoice() const;
  bool canCheckTouchFromOverview() const;
  // Never while capture is paused.
  bool shouldOfferSupportReport() const;

  std::string title() const;
  std::string_view guidance() const;

  // Every fixed headline, and every guidance text in rule order: what the page can say.
  static std::span<const std::string_view> fixedTitles();
  static std::span<const std::string_view> guidanceTexts();

 private:
  const TouchConnectionStatus* onlyStatus() const;
  bool anyStatus(bool (*matches)(const TouchConnectionStatus&)) const;
  // Rule numbers, counted from 1, of the guidance list.
  int guidanceRule() const;
  int connectedGuidanceRule() const;
  int displayChoiceGuidanceRule() const;
  int disconnectedGuidanceRule() const;

  const CoordinatorStatus& state_;
  const UiCoordinator& coordinator_;
};

}  // namespace orvelo
