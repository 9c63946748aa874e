#pragma once
// Event output as a Linux desktop gets it, without the device: the uinput encoder with its evdev
// writes recorded and the zoom release run by the test's main queue; an event injector posting
// into it; and the writes read back as the chords a user would see
// ("Ctrl+Alt+LEFT", "Super", "Ctrl+wheel up").

#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "output/InjectorFixture.h"
#include "platform/linux/UinputEncoder.h"

namespace orvelo::testing {

struct EvdevWrite {
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
};

class EncodedOutput final : public EventOutput {
 public:
  EncodedOutput(std::shared_ptr<MainQueue> queue, DesktopIntents::LockSessionFunction lockSession = {})
      : encoder_([] { return std::optional<Rect>(Rect(0, 0, 1920, 1080)); },
                 [this](std::uint16_t type, std::uint16_t code, std::int32_t value) {
                   writes.push_back({type, code, value});
                 },
                 DesktopOutputHooks{std::move(lockSession), [queue](std::function<void()> task) {
                                      queue->post(std::move(task));
                                    }}) {}

  void post(const SynthEvent& event) override { encoder_.encode(event); }
  void postIntent(const DesktopIntent& intent) override { encoder_.encode(intent); }
  void warp(Point location) override { encoder_.moveTo(location); }
  std::optional<Point> cursorPosition() const override { return encoder_.lastPosition(); }
  std::optional<bool> primaryButtonDown() const override { return std::nullopt; }
  EventFlags modifierFlags() const override { return 0; }

  std::vector<EvdevWrite> writes;

 protected:
  bool canCreate(SynthEvent::Type) override { return true; }

 private:
  UinputEncoder encoder_;
};

// The key presses and wheel notches of evdev writes, each with the modifiers held at that moment
// ("Alt+LEFT", "BTN_LEFT", "Ctrl+wheel up"); Super pressed and released alone is "Super". `released` tells
// whether every key pressed was released again.
struct Chords {
  std::vector<std::string> chords;
  bool released = true;
};

inline Chords chordsOf(const std::vector<EvdevWrite>& writes) {
  static const std::vector<std::pair<std::uint16_t, std::string>> kModifiers{
      {KEY_LEFTCTRL, "Ctrl"}, {KEY_LEFTALT, "Alt"}, {KEY_LEFTSHIFT, "Shift"}, {KEY_LEFTMETA, "Super"}};
  std::set<std::uint16_t> held;
  bool superAlone = false;
  Chords out;
  const auto prefix = [&] {
    std::string text;
    for (const auto& [code, name] : kModifiers) {
      if (held.contains(code)) text += name + "+";
    }
    return text;
  };
  for (const auto& write : writes) {
    if (write.type == EV_REL && (write.code == REL_WHEEL || write.code == REL_HWHEEL)) {
      superAlone = false;
      const bool vertical = write.code == REL_WHEEL;
      const char* direction = vertical ? (write.value > 0 ? "up" : "down") : (write.value > 0 ? "right" : "left");
      for (std::int32_t i = 0; i < std::abs(write.value); ++i) out.chords.push_back(prefix() + "wheel " + direction);
      continue;
    }
    if (write.type != EV_KEY) continue;
    const bool modifier = std::any_of(kModifiers.begin(), kModifiers.end(),
                                      [&](const auto& m) { return m.first == write.code; });
    if (write.value == 1) {
      if (write.code == KEY_LEFTMETA) superAlone = true;
      if (!modifier) {
        superAlone = false;
        const std::string name = libevdev_event_code_get_name(EV_KEY, write.code);
        out.chords.push_back(prefix() + (name.starts_with("KEY_") ? name.substr(4) : name));
      }
      held.insert(write.code);
    } else {
      held.erase(write.code);
      if (write.code == KEY_LEFTMETA && superAlone) out.chords.push_back(prefix() + "Super");
    }
  }
  out.released = held.empty();
  return out;
}

// An event injector in the application's shape (system input) posting into an EncodedOutput.
struct LinuxInjectorFixture {
  explicit LinuxInjectorFixture(DesktopIntents::LockSessionFunction lockSession = {})
      : output(std::make_shared<EncodedOutput>(queue, std::move(lockSession))) {
    settings.naturalScroll.set(true);
    settings.setScrollMultiplier(1);
    // One zoom step per 0.2 of magnification.
    settings.setMagnifyStep(0.2);
    injector = EventInjector::create(
        settings, std::make_shared<CGEventMouseSink>(output), [o = output](SynthEvent e) { o->post(e); }, true,
        {output, queue, clock, std::make_shared<SimInputPreferences>(), std::make_shared<SimDisplayServices>(),
         std::make_shared<SimWorkspace>(queue)});
  }

  // Injects the events and lets the main loop turn after each, as the application's does.
  void inject(std::initializer_list<GestureEvent> events) {
    for (const auto& event : events) {
      injector->inject(event);
      queue->runUntilIdle();
    }
  }

  // The chords posted since the last call.
  Chords take() {
    auto chords = chordsOf(output->writes);
    output->writes.clear();
    return chords;
  }

  TouchSettings settings{KeyValueStore::inMemory()};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<EncodedOutput> output;
  std::shared_ptr<EventInjector> injector;
};

}  // namespace orvelo::testing
