/*
 * Checks that a file-browser context menu was dismissed and the touched object is back under the
 * contact. begin puts the shared services, a copy of the request and the lease into a task on the
 * serial queue. run rejects a request without a file-browser object identity; otherwise a Run
 * confirms the source is unchanged, finds the menu near the contact, sends it AXCancel, then polls
 * the hit point until the original object reappears or the check stops being current. Every
 * attribute read goes through a guard that rechecks currency, sets the element timeout and checks
 * the owning process.
 */
#include "interaction/FileObjectMenuContinuation.h"

#include <algorithm>
#include <chrono>
#include <expected>
#include <string>
#include <thread>
#include <utility>

#include "interaction/TouchSurfaceFileObject.h"

namespace orvelo {

namespace {

// Hit tests take single-precision coordinates on the platform; round the same way everywhere.
Point singlePrecision(Point point) {
  return Point{static_cast<double>(static_cast<float>(point.x)), static_cast<double>(static_cast<float>(point.y))};
}

void threadSleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The readers handed to the file object search never fail: an unreadable value is absent.
struct NoFailure {};

}  // namespace

// One check: the request, its identity and deadline, and the guarded reads every step uses.
class FileObjectMenuContinuation::Run {
 public:
  // Run keeps references to the services, request, observation and identity, so it must not
  // outlive them; run builds it for a single outcome() call. The deadline is fixed here, so
  // kBudget counts from construction.
  Run(const Services& services, const TouchInteractionRequest& request, const FileObjectMenuLease* lease,
      const TouchSurfaceObservation& observation, const FileObjectMenuIdentity& id)
      : services_(services),
        port_(services.access.port()),
        request_(request),
        lease_(lease),
        observation_(observation),
        id_(id),
        pid_(request.scope.applicationPID),
        deadline_(services.access.uptime() + kBudget),
        listView_(observation.surfaceProfile == TouchInteractionSurfaceProfile::finderListView),
        source_(listView_ ? id.object : id.element),
        sourceBounds_(listView_ ? id.objectBounds : id.elementBounds),
        // Made and given its timeout once per port; its timeout result does not matter here.
        systemWide_(services.access.systemWide().element) {}

  FileObjectMenuOutcome outcome() const {
    // A lost lease reports cancelled; with the lease still active, a moved source or a lapsed
    // deadline, front application or validity reports sourceChanged.
    if (!current() || !sourceUnchanged()) {
      return leaseActive() ? FileObjectMenuOutcome::sourceChanged : FileObjectMenuOutcome::cancelled;
    }
    const AccessibilityElementRef menu = searchMenu();
    // Also fails when the check lapsed while the probes were searching.
    if (!menu || !current()) return FileObjectMenuOutcome::menuUnavailable;

    const Accessibility::Names actions = port_.actionNames(menu);
    // A menu whose action list cannot be read, or that lacks AXCancel, is left open.
    if (actions.error != AXError::success ||
        std::find(actions.names.begin(), actions.names.end(), "AXCancel") == actions.names.end()) {
      return FileObjectMenuOutcome::cancelUnsupported;
    }
    // Rechecked right before the one action sent to another application, so no cancel goes out
    // after the source moved or the check lapsed.
    if (!sourceUnchanged() || !current()) return FileObjectMenuOutcome::sourceChanged;
    // Dismissal is confirmed by the object reappearing, not by this answer.
    (void)port_.performAction(menu, "AXCancel");

    // Only current() ends the loop short of success. With a 0.3 s budget and 0.01 s pauses there
    // are at most about 30 looks, fewer when hit tests take time.
    while (current()) {
      const Accessibility::Hit hit = port_.elementAtPosition(systemWide_, singlePrecision(id_.position));
      if (hit.error == AXError::success && hit.element) {
        // In the list view the hit is resolved to its row and compared with the object; otherwise
        // the hit must be the touched element itself.
        const bool original = listView_ ? isOriginalFile(hit.element) : sameElement(hit.element, id_.element);
        if (original && sourceUnchanged() && current()) return FileObjectMenuOutcome::ready;
      }
      services_.sleep(kPollInterval);
    }
    // The loop ended because the check lapsed: with the lease still active that is the deadline,
    // front application or validity running out.
    return leaseActive() ? FileObjectMenuOutcome::timedOut : FileObjectMenuOutcome::cancelled;
  }

 private:
  bool leaseActive() const { return lease_ && lease_->isActive(); }

  // The lease's lock is released before the validity's is taken.
  bool current() const {
    if (!leaseActive()) return false;
    // Written as a negation so that a NaN reading also counts as past the deadline.
    if (!(deadline_ > services_.access.uptime())) return false;
    // An empty frontmostPID reader means no process is in front, so the check is never current.
    const std::optional<std::int32_t> front = services_.frontmostPID ? services_.frontmostPID() : std::nullopt;
    if (!front || *front != pid_) return false;
    if (!observation_.validity) return false;
    const TouchSurfaceValidity::State state = observation_.validity->state();
    // Exact equality: a window that moved or was resized since the observation no longer matches.
    return state.monitoringReady && state.windowValid && state.scope == request_.scope &&
           state.bounds == observation_.bounds;
  }

  // Still current, the element takes its messaging timeout and belongs to the touched process.
  bool guard(const AccessibilityElementRef& element) const {
    if (!current()) return false;
    // An element whose timeout cannot be set is refused, so no read is made without the timeout.
    if (port_.setMessagingTimeout(element, kElementTimeout) != AXError::success) return false;
    const std::optional<std::int32_t> owner = port_.pid(element);
    // An element of another process, or one whose process cannot be read, is refused.
    return owner && *owner == pid_;
  }

  std::optional<AccessibilityValue> read(const AccessibilityElementRef& element, std::string_view name) const {
    if (!guard(element)) return std::nullopt;
    Accessibility::Read answer = port_.attribute(element, name);
    // A failed read and a missing attribute both become absent; callers cannot tell them apart.
    if (!answer.hasValue()) return std::nullopt;
    return std::move(*answer.value);
  }

  std::optional<std::string> readText(const AccessibilityElementRef& element, std::string_view name) const {
    const auto value = read(element, name);
    // A value of a type other than text also yields absent.
    const std::string* text = value ? value->text() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }

  AccessibilityElementRef readElement(const AccessibilityElementRef& element, std::string_view name) const {
    const auto value = read(element, name);
    return value ? value->element() : nullptr;
  }

  std::optional<Rect> bounds(const AccessibilityElementRef& element) const {
    // Both reads must succeed and have the expected types; either one missing gives no bounds.
    const auto position = read(element, "AXPosition");
    const Point* origin = position ? position->as<Point>() : nullptr;
    if (!origin) return std::nullopt;
    const auto size = read(element, "AXSize");
    const Size* extent = size ? size->as<Size>() : nullptr;
    if (!extent) return std::nullopt;
    return Rect(*origin, *extent);
  }

  bool sourceUnchanged() const {
    if (!current()) return false;
    // The source is the row in the list view and the touched element otherwise; its bounds and the
    // root window's bounds must match the stored ones exactly.
    const auto source = bounds(source_);
    if (!source || !(*source == sourceBounds_)) return false;
    const auto root = bounds(id_.root);
    if (!root || !(*root == id_.rootBounds)) return false;
    // Checked only when the window carries a native identity.
    if (id_.window.nativeIdentity && !sameElement(id_.window.nativeIdentity->element, id_.root)) return false;
    return id_.window.isPresent(AXTouchSurfaceCollector::visibleWindows(port_));
  }

  AccessibilityElementRef menuAt(Point point) const {
    if (!current()) return nullptr;
    const Accessibility::Hit hit = port_.elementAtPosition(systemWide_, singlePrecision(point));
    if (hit.error != AXError::success || !hit.element) return nullptr;
    AccessibilityElementRef element = hit.element;
    // looked counts the elements examined; with a limit of 8, the hit element and at most seven
    // ancestors are checked, and an unreadable role ends the walk.
    for (std::size_t looked = 1;; ++looked) {
      const auto role = readText(element, "AXRole");
      if (!role) return nullptr;
      if (*role == "AXMenu") return element;
      if (looked == kMenuWalkLimit) return nullptr;
      element = readElement(element, "AXParent");
      if (!element) return nullptr;
    }
  }

  AccessibilityElementRef searchMenu() const {
    // Tries dx 0 with dy 0, 8, -8, 24, -24, then dx 8, and so on: 25 probes, and the first menu
    // found is returned.
    for (const double dx : kProbeOffsets) {
      for (const double dy : kProbeOffsets) {
        if (auto menu = menuAt(Point{id_.position.x + dx, id_.position.y + dy})) return menu;
      }
    }
    return nullptr;
  }

  // In the list view the row, not the touched text, is the object: the element now at the point
  // must sit in the same window and resolve to the same row.
  bool isOriginalFile(const AccessibilityElementRef& candidate) const {
    const AccessibilityElementRef window = readElement(candidate, "AXWindow");
    if (!window || !sameElement(window, id_.root)) return false;
    using Found = std::expected<std::optional<std::string>, NoFailure>;
    // The role, parent and focus readers go through read, so each of them rechecks currency and
    // ownership; the pid reader asks the port directly. An unreadable value becomes absent instead
    // of an error.
    const auto found = TouchSurfaceFileObject::collect(
        candidate, TouchInteractionSurfaceProfile::finderListView, pid_,
        [this](const AccessibilityElementRef& element) { return port_.pid(element); },
        [this](const AccessibilityElementRef& element) -> Found { return readText(element, "AXRole"); },
        [this](const AccessibilityElementRef& element) -> std::expected<std::optional<AccessibilityElementRef>, NoFailure> {
          AccessibilityElementRef parent = readElement(element, "AXParent");
          return parent ? std::optional(std::move(parent)) : std::nullopt;
        },
        [this](const AccessibilityElementRef& element) -> std::expected<std::optional<bool>, NoFailure> {
          const auto value = read(element, "AXFocused");
          const bool* focused = value ? value->as<bool>() : nullptr;
          return focused ? std::optional(*focused) : std::nullopt;
        });
    // The search must succeed, yield an element and name the identity's object.
    return found && *found && sameElement(**found, id_.object);
  }

  const Services& services_;
  Accessibility& port_;
  const TouchInteractionRequest& request_;
  // May be null; leaseActive treats null as inactive.
  const FileObjectMenuLease* lease_;
  const TouchSurfaceObservation& observation_;
  const FileObjectMenuIdentity& id_;
  const std::int32_t pid_;
  const double deadline_;
  const bool listView_;
  const AccessibilityElementRef source_;
  const Rect sourceBounds_;
  // Created once per Run and used for every hit test.
  const AccessibilityElementRef systemWide_;
};

FileObjectMenuContinuation::Services FileObjectMenuContinuation::standardServices(
    const AXTouchSurfaceCollector::Environment& environment, std::shared_ptr<const Workspace> workspace) {
  return Services{
      .access = environment.access,
      .frontmostPID = [workspace = std::move(workspace)]() -> std::optional<std::int32_t> {
        if (!workspace) return std::nullopt;
        const auto front = workspace->frontmostApplication();
        return front ? front->processIdentifier : std::nullopt;
      },
      .sleep = threadSleep,
  };
}

FileObjectMenuContinuation::FileObjectMenuContinuation(Services services, std::shared_ptr<SerialQueue> queue)
    : queue_(std::move(queue)) {
  // An empty sleep is replaced, so the poll loop always pauses between looks.
  if (!services.sleep) services.sleep = threadSleep;
  services_ = std::make_shared<const Services>(std::move(services));
  if (!queue_) queue_ = std::make_shared<ThreadSerialQueue>(std::string(kQueueLabel));
}

void FileObjectMenuContinuation::begin(const TouchInteractionRequest& request,
                                       std::shared_ptr<const FileObjectMenuLease> lease, Completion completion) {
  // The task owns shared services, the lease and a request copy, so a queued check still runs
  // after the continuation is destroyed; an empty completion discards the outcome.
  queue_->async([services = services_, request, lease = std::move(lease), completion = std::move(completion)] {
    const FileObjectMenuOutcome outcome = run(*services, request, lease.get());
    if (completion) completion(outcome);
  });
}

FileObjectMenuOutcome FileObjectMenuContinuation::run(const Services& services, const TouchInteractionRequest& request,
                                                      const FileObjectMenuLease* lease) {
  // Decided from the request alone: nothing is asked of any port.
  if (request.scope.applicationID != kFileBrowserID || !request.observation ||
      request.observation->region != TouchInteractionRegion::fileBrowserObject ||
      !request.observation->fileObjectIdentity) {
    // Answered before any accessibility call: another application, a region that is not a file
    // object, or no identity.
    return FileObjectMenuOutcome::identityUnavailable;
  }
  const TouchSurfaceObservation& observation = *request.observation;
  return Run(services, request, lease, observation, *observation.fileObjectIdentity).outcome();
}

}  // namespace orvelo
