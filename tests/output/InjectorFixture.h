/*
 * Formats numbers, points and flags into fixed texts and renders each posted event through
 * brief(). take() merges the recorded intents back between the posted events in posting order, so
 * each check compares one list. Every dependency is a member initialiser, so all of them exist
 * before the constructor body builds the injector from them. take() clears the records, so
 * consecutive calls see only new output.
 */
#pragma once
// An event injector on the simulated platform (event output, workspace, input
// preferences, displays, accessibility) and a manual main queue, with short texts of what it
// posted so that tests compare whole sequences.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/KeyValueStore.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "output/CGEventMouseSink.h"
#include "output/EventInjector.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDisplayServices.h"
#include "platform/sim/SimEventOutput.h"
#include "platform/sim/SimInputPreferences.h"
#include "platform/sim/SimWorkspace.h"
#include "settings/TouchSettings.h"

namespace orvelo::testing {

// Trims the six decimals of std::to_string: 0.25 goes "0.250000" to "0.25", and 120 goes
// "120.000000" to "120." to "120". The '.' stops the trimming, so integer zeros survive, and
// values below 0.0000005 print as "0".
inline std::string num(double v) {
  std::string text = std::to_string(v);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Written without spaces, as "(120,80)", to match the expected texts.
inline std::string pt(Point p) { return "(" + num(p.x) + "," + num(p.y) + ")"; }

// Builds lowercase digits from the least significant end; the do-while gives "0x0" for zero.
inline std::string hex(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + text;
}

// "down (10,20) 1", "moved (3,4)", "scroll phase 2 dx 3 dy 0", "momentum 1/1 dx 19 dy 0",
// "keydown 33 0x100000", "keyup 33 0x100000", "flags 55 0x0", "rotate (10,20) 0.25", "wheel 1 line".
inline std::string brief(const SynthEvent& e) {
  using Type = SynthEvent::Type;
  // A click count is appended only when the event carries one.
  const std::string click = e.clickState ? " " + std::to_string(*e.clickState) : "";
  switch (e.type) {
    case Type::leftMouseDown: return "down " + pt(e.location) + click;
    case Type::leftMouseUp: return "up " + pt(e.location) + click;
    case Type::rightMouseDown: return "rdown " + pt(e.location);
    case Type::rightMouseUp: return "rup " + pt(e.location);
    case Type::mouseMoved: return "moved " + pt(e.location);
    case Type::leftMouseDragged: return "dragged " + pt(e.location) + click;
    case Type::scrollWheel:
      // A scroll with neither phase set is a plain wheel event, with its flags added only when
      // nonzero.
      if (e.scrollPhase == 0 && e.momentumPhase == 0) {
        return "wheel " + std::to_string(e.wheel1) + (e.units == ScrollUnit::line ? " line" : " pixel") +
               (e.flags ? " " + hex(e.flags) : "");
      }
      // The momentum phase is checked before the scroll phase, so an event with both reads as
      // momentum. dx is axis 2 and dy is axis 1.
      if (e.momentumPhase != 0) {
        return "momentum " + std::to_string(e.momentumPhase) + "/" + std::to_string(e.momentumOptionPhase) + " dx " +
               num(e.pointDeltaAxis2) + " dy " + num(e.pointDeltaAxis1);
      }
      return "scroll phase " + std::to_string(e.scrollPhase) + " dx " + num(e.pointDeltaAxis2) + " dy " +
             num(e.pointDeltaAxis1);
    case Type::keyDown: return "keydown " + std::to_string(e.keyCode) + " " + hex(e.flags);
    case Type::keyUp: return "keyup " + std::to_string(e.keyCode) + " " + hex(e.flags);
    case Type::flagsChanged: return "flags " + std::to_string(e.keyCode) + " " + hex(e.flags);
    case Type::rotate: return "rotate " + pt(e.location) + " " + num(e.rotation);
  }
  // Reached only for a type value outside the cases above.
  return "other";
}

struct InjectorFixture {
  explicit InjectorFixture(bool usesSystemInput = false, EventInjector::ApplicationHooks hooks = {}) {
    // A scroll multiplier of 1 and natural scrolling are the baseline; tests that need other
    // values change them after construction.
    settings.setScrollMultiplier(1);
    settings.naturalScroll.set(true);
    // The posting lambda holds its own copy of the output pointer, so posted events land in the
    // same records take() reads.
    injector = EventInjector::create(
        settings, sink, [o = output](SynthEvent e) { o->post(e); }, usesSystemInput,
        {output, queue, clock, preferences, displays, workspace, accessibility, pageProbeQueue},
        std::move(hooks));
  }

  std::optional<TouchGestureOutput> inject(const GestureEvent& event) { return injector->injectReportingOutput(event); }

  // Brief texts of everything posted since the last call (or the start).
  // Intents read as describe() has them ("intent back", "lock requested"), where they were posted.
  std::vector<std::string> take() {
    // Each intent record carries the number of events posted before it. Intents are written just
    // before the event at that index, and the rest after the last event. The walk assumes records
    // in nondecreasing order of postedBefore; a record out of that order is not written out.
    std::vector<std::string> out;
    auto intent = output->intents().begin();
    const auto flushIntents = [&](std::size_t before) {
      for (; intent != output->intents().end() && intent->postedBefore == before; ++intent) {
        out.push_back(describe(intent->intent));
      }
    };
    for (std::size_t i = 0; i < output->posted().size(); ++i) {
      flushIntents(i);
      out.push_back(brief(output->posted()[i]));
    }
    flushIntents(output->posted().size());
    // Clearing makes the next call return only what is posted after this one.
    output->clearRecords();
    return out;
  }

  void setTarget(Rect bounds, std::int64_t index = 0) {
    // Wraps the index in a legacy target token with no second value.
    injector->updatePointerTarget(bounds, PointerTargetToken(PointerTargetToken::LegacyIndex{index, std::nullopt}));
  }

  TouchSettings settings{KeyValueStore::inMemory()};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<SimEventOutput> output = std::make_shared<SimEventOutput>();
  std::shared_ptr<CGEventMouseSink> sink = std::make_shared<CGEventMouseSink>(output);
  std::shared_ptr<SimInputPreferences> preferences = std::make_shared<SimInputPreferences>();
  std::shared_ptr<SimDisplayServices> displays = std::make_shared<SimDisplayServices>();
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>(queue);
  std::shared_ptr<SimAccessibility> accessibility = std::make_shared<SimAccessibility>(clock);
  std::shared_ptr<ManualSerialQueue> pageProbeQueue = std::make_shared<ManualSerialQueue>("page-probe");
  std::shared_ptr<EventInjector> injector;
};

}  // namespace orvelo::testing
