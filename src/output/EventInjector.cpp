/*
 * Turns each recognized gesture into calls on the injector's pointer, scroll, pinch, rotation and
 * shortcut handlers, and assembles the injector with its defaults. A factory builds the object and
 * then starts application routing; the constructor fills in the clock, the event source, the
 * browser pinch probe, the map rotation backend and the front-application reader. Every gesture
 * enters through injectReportingOutput, which first withdraws a pending scroll hint unless the
 * gesture is a pointer move or a scroll event, then dispatches on the payload's type. Only scroll
 * updates and pinch changes report what they submitted.
 */
#include "output/EventInjector.h"

#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "decoding/DispatchFlushScheduler.h"
#include "settings/TouchSettings.h"

namespace orvelo {

std::shared_ptr<EventInjector> EventInjector::create(const TouchSettings& settings,
                                                     std::shared_ptr<MouseEventSink> mouseSink,
                                                     EventPoster postGestureEvent, bool usesSystemInput,
                                                     Services services, ApplicationHooks hooks) {
  // The constructor is private, so the object is made with `new` rather than std::make_shared.
  // Application routing starts only after the shared pointer exists, because that step needs the
  // injector shared, which shared_from_this cannot provide inside the constructor.
  std::shared_ptr<EventInjector> injector(new EventInjector(settings, std::move(mouseSink), std::move(postGestureEvent),
                                                            usesSystemInput, std::move(services), std::move(hooks)));
  injector->startApplicationRouting();
  return injector;
}

std::shared_ptr<EventInjector> EventInjector::create(const TouchSettings& settings,
                                                     std::shared_ptr<MouseEventSink> mouseSink, Services services) {
  // The application's poster sends each gesture event straight to the services' output. Its hooks
  // stay empty, so the system defaults set below apply.
  EventPoster post = [output = services.output](SynthEvent event) { output->post(event); };
  return create(settings, std::move(mouseSink), std::move(post), true, std::move(services));
}

EventInjector::EventInjector(const TouchSettings& settings, std::shared_ptr<MouseEventSink> mouseSink,
                             EventPoster postGestureEvent, bool usesSystemInput, Services services,
                             ApplicationHooks hooks)
    : settings_(settings),
      mouseSink_(std::move(mouseSink)),
      postGestureEvent_(InteractionEventIdentity::poster(std::move(postGestureEvent))),
      sourceState_(usesSystemInput ? EventSource::State::hidSystem : EventSource::State::privateState),
      usesSystemInput_(usesSystemInput),
      services_(std::move(services)),
      momentumController_(MomentumController::create(services_.mainQueue)),
      magnifyMomentumController_(MomentumController::create(services_.mainQueue)),
      gestureRouter_(settings) {
  // The system clock fills in before the clock is copied for the rotation backend below. Otherwise
  // that capture would hold an empty pointer.
  if (!services_.clock) services_.clock = SystemClock::shared();
  // The source follows the system state with system input, or a private state without it. It is
  // tagged as the injector's own interaction source.
  src_ = EventSource{sourceState_};
  InteractionEventIdentity::tag(*src_);

  chromeZoomTarget_ = std::move(hooks.chromeZoomTarget);
  // A supplied hook always wins. With system input the page probe environment is captured once,
  // here. Without it every pinch gets a default-constructed target whose value is Wheel, which
  // means plain wheel events.
  if (!chromeZoomTarget_ && usesSystemInput_) {
    chromeZoomTarget_ = [environment = pageProbeEnvironment()](Point at, std::int32_t pid, std::span<const Point> contacts) {
      return ChromePageZoomTarget::resolve(environment, at, pid, contacts);
    };
  } else if (!chromeZoomTarget_) {
    chromeZoomTarget_ = [](Point, std::int32_t, std::span<const Point>) { return ChromePageZoomTarget{}; };
  }

  const auto clock = services_.clock;
  const auto preferences = services_.inputPreferences;
  // When there are no input preferences, the key-repeat interval reads as NaN, which marks the
  // rotation pacing as unknown.
  mapsRotationBackend_ = MapsRotationBackend::make({
      settings_,
      services_.output,
      sourceState_,
      [clock] { return clock->uptime(); },
      [preferences] { return preferences ? preferences->keyRepeatInterval() : std::numeric_limits<double>::quiet_NaN(); },
      {},
      std::make_shared<DispatchFlushScheduler>(services_.mainQueue),
      postGestureEvent_,
  });

  foregroundApplication_ = std::move(hooks.foregroundApplication);
  // A default reader exists only with system input and a workspace; otherwise the function stays
  // empty. No frontmost application yields a record with both the bundle identifier and the
  // process id unknown.
  if (!foregroundApplication_ && usesSystemInput_ && services_.workspace) {
    foregroundApplication_ = [workspace = services_.workspace] {
      const auto front = workspace->frontmostApplication();
      if (!front) return ForegroundApplication{};
      return ForegroundApplication{front->bundleIdentifier, front->processIdentifier};
    };
  }
}

EventInjector::~EventInjector() {
  // Momentum handlers hold the injector weakly and find it gone; stopping here only cancels the
  // timers early.
  momentumController_->stop();
  magnifyMomentumController_->stop();
}

std::optional<EventInjector::PointerTarget> EventInjector::interactionPointerTarget() const {
  // A pointer target is reported only once both a token and bounds have been received.
  if (!pointerToken_ || !pointerBounds_) return std::nullopt;
  return PointerTarget{*pointerToken_, *pointerBounds_};
}

ScrollContactBoundaryEvidence EventInjector::scrollContactBoundaryEvidence() const {
  ScrollContactBoundaryEvidence evidence = scrollContactEvidence_;
  // The stored evidence is copied and its momentum flag is read from the settings on each call.
  // The report therefore shows the current setting, not the one in force when the evidence was
  // recorded.
  evidence.appMomentumEnabled = settings_.enableMomentum();
  return evidence;
}

std::optional<TouchGestureOutput> EventInjector::injectReportingOutput(const GestureEvent& event) {
  using Kind = GestureEvent::Kind;
  const Kind kind = event.kind();
  // Only pointer moves and scroll events can still use a may-begin announcement. For example, a
  // tap first posts the cancelled scroll event that withdraws it, then its clicks.
  const bool keepsScrollHint = kind == Kind::mouseMove || kind == Kind::scrollBegan || kind == Kind::scrollChanged ||
                               kind == Kind::scrollEnded || kind == Kind::scrollCancelled;
  // Any other gesture withdraws an unused may-begin announcement.
  if (!keepsScrollHint) endTouchScrollHint();

  // Each branch calls the matching handler. Only scrollChanged and magnifyChanged return their
  // submission; every other branch falls through to an empty result.
  return std::visit(
      [this, &event](const auto& c) -> std::optional<TouchGestureOutput> {
        using C = std::decay_t<decltype(c)>;
        using E = GestureEvent;
        if constexpr (std::is_same_v<C, E::MouseMove>) {
          mouseMove(c.to);
        } else if constexpr (std::is_same_v<C, E::Tap>) {
          tap(c.at);
        } else if constexpr (std::is_same_v<C, E::DoubleTap>) {
          doubleTap(c.at);
        } else if constexpr (std::is_same_v<C, E::ObjectClick>) {
          objectClick(c.at, c.count);
        } else if constexpr (std::is_same_v<C, E::DragBegan>) {
          dragBegan(c.at);
        } else if constexpr (std::is_same_v<C, E::DragChanged>) {
          dragChanged(c.to);
        } else if constexpr (std::is_same_v<C, E::DragEnded>) {
          dragEnded(c.at);
        } else if constexpr (std::is_same_v<C, E::ContextMenu>) {
          contextMenu(c.at);
        } else if constexpr (std::is_same_v<C, E::SelectionDragBegan>) {
          selectionDragBegan(c.at);
        } else if constexpr (std::is_same_v<C, E::ScrollBegan>) {
          scrollBegan(c.at);
        } else if constexpr (std::is_same_v<C, E::ScrollChanged>) {
          return scrollChanged(c.at, c.dx, c.dy);
        } else if constexpr (std::is_same_v<C, E::ScrollEnded>) {
          scrollEnded(c.at);
        } else if constexpr (std::is_same_v<C, E::ScrollCancelled>) {
          scrollCancelled(c.at);
        } else if constexpr (std::is_same_v<C, E::MagnifyBegan>) {
          magnifyBegan(c.at);
        } else if constexpr (std::is_same_v<C, E::MagnifyChanged>) {
          return magnifyChanged(c.at, c.delta);
        } else if constexpr (std::is_same_v<C, E::MagnifyEnded>) {
          magnifyEnded(c.at);
        } else if constexpr (std::is_same_v<C, E::RotateBegan>) {
          rotateBegan();
        } else if constexpr (std::is_same_v<C, E::RotateChanged>) {
          rotateChanged(c.at, c.angleDelta);
        } else if constexpr (std::is_same_v<C, E::RotateEnded>) {
          rotateEnded();
        } else if constexpr (std::is_same_v<C, E::TwoFingerTap>) {
          twoFingerTap(c.at);
        } else if constexpr (std::is_same_v<C, E::ThreeFingerDragBegan>) {
          threeFingerDragBegan();
        } else if constexpr (std::is_same_v<C, E::ThreeFingerDragChanged>) {
          threeFingerDragChanged(c.delta);
        } else if constexpr (std::is_same_v<C, E::ThreeFingerDragEnded>) {
          threeFingerDragEnded();
        } else if constexpr (std::is_same_v<C, E::StrokeRecognized>) {
          postStrokeAction(c.name);
        } else {
          // The twelve swipes and edge swipes without payload.
          injectShortcut(event.kind());
        }
        return std::nullopt;
      },
      event.payload());
}

}  // namespace orvelo
