// One collection under a new contact: permission, application, window list, hit test, owner and
// geometry, the parent walk and its classification, the window association, text interfaces,
// selection anchor, change monitoring, the rechecks and the file object under the finger.
#include <bit>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/AXTouchSurfaceMonitor.h"
#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchSurfaceFileObject.h"
#include "interaction/TouchSurfaceFinderProfile.h"
#include "interaction/TouchSurfaceRegionRules.h"
#include "interaction/TouchSurfaceWindowResolver.h"

namespace orvelo {

namespace {

using Collector = AXTouchSurfaceCollector;
using Failure = Collector::Failure;
using Snapshot = Collector::HierarchySnapshot;
using Evidence = TouchSurfaceCollectionEvidence;
using Step = Evidence::Step;
using Outcome = Evidence::Outcome;
using Region = TouchInteractionRegion;
using Profile = TouchInteractionSurfaceProfile;
using Resolver = TouchSurfaceWindowResolver;
using Status = TouchSurfaceObservation::Status;
using Result = std::expected<void, Failure>;

// The common part of two rectangles; the null rectangle when they share no area (or either
// carries a NaN).
Rect intersection(const Rect& a, const Rect& b) {
  // Example: a = (0,0,10,10) and b = (5,5,10,10) give x and y spans from 5 to 10, so the result is
  // Rect(5,5,5,5). Rectangles that only touch, such as a and (10,0,5,5), give maxX == minX and
  // fall to the null rectangle.
  const double minX = std::fmax(a.minX(), b.minX());
  const double maxX = std::fmin(a.maxX(), b.maxX());
  const double minY = std::fmax(a.minY(), b.minY());
  const double maxY = std::fmin(a.maxY(), b.maxY());
  if (a.isNull() || b.isNull() || !(maxX > minX) || !(maxY > minY)) return Rect::null();
  return Rect(minX, minY, maxX - minX, maxY - minY);
}

bool isFinite(Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// How the surface is tied to the window list.
enum class WindowForm {
  window,   // through the accessibility window that ends the parent walk
  desktop,  // the file browser's desktop: through its scroll area and the desktop-icon window
};

// The working state of one collection. Each step sets what it establishes; a failure stops the
// steps, and the observation keeps exactly what was established before it.
class Collection {
 public:
  // The seed and the environment are held by reference, so they must outlive the Collection;
  // collectOnce builds one and runs it at once. The scope takes its identification before any step
  // runs, so even a permission failure reports which application, display and input epoch it
  // concerned.
  Collection(const TouchSurfaceProbeSeed& seed, bool checkingSelection, const Collector::Environment& environment,
             double started, double deadline, const Snapshot* previousHit)
      : seed_(seed),
        checkingSelection_(checkingSelection),
        environment_(environment),
        started_(started),
        deadline_(deadline),
        previousHit_(previousHit) {
    scope_.applicationID = seed.application.id;
    scope_.applicationPID = seed.application.pid;
    scope_.displayTarget = seed.displayTarget;
    scope_.inputEpoch = seed.inputEpoch;
    scope_.systemBuild = environment.systemBuild;
  }

  // When the walk retried the file browser's row, the second attempt's request replaces this one
  // whole. The result of this attempt is then ignored.
  TouchInteractionRequest run() {
    const Result result = collect();
    if (retried_) return std::move(*retried_);
    return request(result);
  }

 private:
  const AXAccess& access() const { return environment_.access; }
  Accessibility& port() const { return environment_.access.port(); }
  std::int32_t pid() const { return seed_.application.pid; }
  Point position() const { return seed_.position; }

  // Stops with `outcome` recorded at the current step.
  Result fail(Outcome outcome, Failure failure = Failure::unavailable) {
    // Each step sets step_ before it can fail, so the evidence always pairs the outcome with the
    // step that stopped. The default failure, unavailable, ends as Status::unknown.
    outcome_ = outcome;
    return std::unexpected(failure);
  }
  // Stops with a failure a read raised; the outcome table decides what is recorded.
  Result raise(Failure failure) { return fail(Outcome::unavailable, failure); }
  Result checkDeadline() {
    // The deadline is inclusive: with a deadline of 5.0, an uptime of exactly 5.0 already times
    // out.
    if (access().isPast(deadline_)) return raise(Failure::timedOut);
    return {};
  }

  bool ownedHere(const AccessibilityElementRef& element) const {
    // A process id that cannot be read counts as not owned.
    const auto owner = port().pid(element);
    return owner && *owner == pid();
  }

  // Gives TouchSurfaceFileObject::collect readers for an element's role, parent and focus, each
  // bounded by this collection's deadline. A read error travels back as the failure. An attribute
  // that is absent or of another type becomes nullopt.
  std::expected<std::optional<AccessibilityElementRef>, Failure> fileObjectFrom(const AccessibilityElementRef& from) {
    using Found = std::expected<std::optional<AccessibilityElementRef>, Failure>;
    const auto read = [this](const AccessibilityElementRef& element, std::string_view name) {
      return Collector::attribute(access(), element, name, deadline_);
    };
    return TouchSurfaceFileObject::collect(
        from, profile_, pid(), [this](const AccessibilityElementRef& element) { return port().pid(element); },
        [&](const AccessibilityElementRef& element) -> std::expected<std::optional<std::string>, Failure> {
          auto role = read(element, "AXRole");
          if (!role) return std::unexpected(role.error());
          const auto* text = *role ? (*role)->text() : nullptr;
          if (!text) return std::nullopt;
          return *text;
        },
        [&](const AccessibilityElementRef& element) -> Found {
          auto parent = read(element, "AXParent");
          if (!parent) return std::unexpected(parent.error());
          auto found = *parent ? (*parent)->element() : nullptr;
          if (!found) return std::nullopt;
          return found;
        },
        [&](const AccessibilityElementRef& element) -> std::expected<std::optional<bool>, Failure> {
          auto focused = read(element, "AXFocused");
          if (!focused) return std::unexpected(focused.error());
          const auto* flag = *focused ? (*focused)->as<bool>() : nullptr;
          if (!flag) return std::nullopt;
          return *flag;
        });
  }

  Result collect() {
    // The steps run in a fixed order because each reads what the earlier ones set (hit_, root_,
    // region_, window_, anchor_). A successful walk that set retried_ ends here, because the retry
    // has already produced the whole request.
    if (auto ok = findHitElement(); !ok) return ok;
    if (auto ok = walkHierarchy(); !ok || retried_) return ok;
    if (auto ok = associateWindow(); !ok) return ok;
    if (auto ok = readTextAndMonitor(); !ok) return ok;
    if (auto ok = recheckWindow(); !ok) return ok;
    // Only a fully classified file-browser object gets the object recheck.
    if (complete_ && region_ == Region::fileBrowserObject) {
      if (auto ok = recheckFileObject(); !ok) return ok;
    }
    if (auto ok = checkDeadline(); !ok) return ok;
    step_ = Step::completed;
    // A run that reaches the end without a classification still succeeds; request() then reports
    // it as ambiguous rather than ready.
    outcome_ = complete_ ? Outcome::collected : Outcome::surfaceUnrecognized;
    return {};
  }

  // Permission, version, window list, application element, hit test, owner and geometry.
  Result findHitElement() {
    step_ = Step::permission;
    // A missing trust callback counts as a denial, the same as an untrusted process.
    if (!environment_.isTrusted || !environment_.isTrusted()) {
      return fail(Outcome::permissionDenied, Failure::permissionDenied);
    }

    step_ = Step::applicationVersion;
    if (environment_.applicationVersion) scope_.applicationVersion = environment_.applicationVersion(seed_.application);
    // Without a version callback the version stays empty, and the collection stops here.
    if (scope_.applicationVersion.empty()) return fail(Outcome::applicationVersionUnavailable);
    if (auto ok = checkDeadline(); !ok) return ok;

    step_ = Step::windowLookup;
    // This list is kept for both the hit test and the window association; the recheck later reads
    // a fresh one.
    if (environment_.windowsAt) windows_ = environment_.windowsAt(position());
    if (windows_.empty()) return fail(Outcome::windowUnavailable);

    step_ = Step::applicationMessaging;
    application_ = port().applicationElement(pid());
    // Every later read of the application's elements relies on this timeout, so any result other
    // than success stops the collection.
    if (!application_ || port().setMessagingTimeout(application_, Collector::kElementTimeout) != AXError::success) {
      return fail(Outcome::unavailable);
    }
    if (auto ok = checkDeadline(); !ok) return ok;

    step_ = Step::hitTest;
    // Without a hit callback, an empty Hit still passes through validation; when validation does
    // not raise a failure, the missing element ends as hitUnavailable.
    const auto hit = environment_.hitAt ? environment_.hitAt(position(), deadline_, windows_) : Accessibility::Hit{};
    if (auto valid = Collector::validate(access(), hit.error, deadline_); !valid) return raise(valid.error());
    if (!hit.element) return fail(Outcome::hitUnavailable);
    hit_ = hit.element;

    step_ = Step::elementOwner;
    const auto owner = port().pid(hit_);
    // An element owned by another process, for example an overlay, stops the collection.
    if (!owner || *owner != pid()) return fail(Outcome::elementOwnerMismatch);
    hitPID_ = *owner;

    step_ = Step::elementGeometry;
    const auto bounds = Collector::elementBounds(access(), hit_, deadline_);
    if (!bounds) return raise(bounds.error());
    if (!*bounds) return fail(Outcome::geometryUnavailable);
    hitBounds_ = **bounds;
    // The surface is the hit element clipped to the seed's target. Example: hit (0,0,100,100) and
    // target (50,0,100,100) give (50,0,50,100), so a finger at x = 20 ends as geometryInvalid.
    surfaceBounds_ = intersection(hitBounds_, seed_.targetBounds);
    if (!surfaceBounds_.contains(position())) return fail(Outcome::geometryInvalid);
    return {};
  }

  // The parent walk, its classification and the window path it leads to (or the file browser's
  // row retry).
  Result walkHierarchy() {
    step_ = Step::hierarchy;
    auto walked = Collector::readHierarchy(access(), hit_, pid(), deadline_);
    if (!walked) return raise(walked.error());
    snapshot_ = std::move(*walked);
    const auto& roles = snapshot_.roles;
    const auto& subroles = snapshot_.subroles;

    // A text field in a list row is the file's name label: unless it is being edited it stands
    // for the row.
    std::optional<bool> listLabelFocused;
    // roles.front() is the hit element's own role. The focus flag is read only for a text field
    // that matches the list-view profile. A focus value that is missing or not a bool leaves
    // listLabelFocused unset and inactiveListLabel_ false.
    if (!roles.empty() && roles.front() == "AXTextField") {
      const auto match = TouchSurfaceFinderProfile::match(&scope_, roles, subroles, true);
      if (match && match->profile == Profile::finderListView) {
        const auto focused = Collector::attribute(access(), hit_, "AXFocused", deadline_);
        if (!focused) return raise(focused.error());
        if (const auto* flag = *focused ? (*focused)->as<bool>() : nullptr) {
          listLabelFocused = *flag;
          inactiveListLabel_ = !*flag;
        }
      }
    }
    // The shape is recorded before any of the failures below, so the evidence describes the walk
    // even when it stops here.
    hierarchy_ = Evidence::HierarchyShape::make(roles, subroles, snapshot_.termination, listLabelFocused);

    // previousHit_ is set only on the row retry. The row is compared when the first attempt found
    // one, and otherwise the cell. A side that lacks it counts as a change.
    if (previousHit_) {
      // The row hit again must be the one the first attempt touched.
      const bool byRow = previousHit_->row.has_value();
      const auto& before = byRow ? previousHit_->row : previousHit_->cell;
      const auto& now = byRow ? snapshot_.row : snapshot_.cell;
      if (!before || !now || !sameElement(*before, *now)) return fail(Outcome::windowChanged);
    }

    const auto classified =
        classifyRegion(roles, subroles, &scope_, walkRoot(snapshot_.termination), inactiveListLabel_);
    // complete_ becomes true only here. An unclassified walk still goes on to choose a root,
    // because reaching a window is judged apart from classification.
    if (classified) {
      region_ = *classified;
      complete_ = true;
      std::optional<std::string_view> leafSubrole;
      if (!subroles.empty() && subroles.front()) leafSubrole = *subroles.front();
      profile_ = Collector::profile(region_, &scope_, roles, leafSubrole,
                                    std::span<const std::optional<std::string>>(subroles), inactiveListLabel_);
    }

    // A walk that ends at a window is always preferred. The desktop form needs a classified
    // file-browser region, a walk that reached the application, and a scroll area, which then
    // stands in as the root.
    if (snapshot_.window) {
      form_ = WindowForm::window;
      root_ = *snapshot_.window;
      return {};
    }
    if (classified && snapshot_.application && isFileBrowserRegion(region_) && snapshot_.scroll) {
      form_ = WindowForm::desktop;
      root_ = *snapshot_.scroll;
      return {};
    }
    // An unclassified walk that reached the application is a surface not recognized. Any other
    // unfinished walk is reported as incomplete.
    const Outcome outcome =
        !classified && snapshot_.termination == TouchSurfaceHierarchy::Termination::applicationReached
            ? Outcome::surfaceUnrecognized
            : Outcome::hierarchyIncomplete;
    // At most one retry: only on a first attempt in the file browser, and never while a selection
    // is being checked. The retry keeps the same start and deadline, so it cannot extend the time
    // allowed.
    if (!previousHit_ && scope_.applicationID == kFileBrowserApplicationID && !checkingSelection_) {
      // The evidence is built as request() would build it, so lostFinderRowParent judges the
      // record that this failure would produce.
      Evidence wouldRecord;
      wouldRecord.step = Step::hierarchy;
      wouldRecord.outcome = outcome;
      wouldRecord.hierarchy = hierarchy_;
      if (wouldRecord.lostFinderRowParent() && !access().isPast(deadline_)) {
        // The list view rebuilds its rows under the finger; the walk that lost its parent is
        // tried once more, and must reach the same row.
        auto again = Collector::collectOnce(seed_, false, environment_, started_, deadline_, &snapshot_);
        if (again.observation && again.observation->collection) {
          again.observation->collection->retriedFinderRowHit = true;
        }
        retried_ = std::move(again);
        // Success with retried_ set tells collect() to stop and run() to return the retry's
        // request.
        return {};
      }
    }
    // Failure::ambiguous keeps this outcome and gives Status::ambiguous.
    return fail(outcome, Failure::ambiguous);
  }

  Result associateWindow() {
    step_ = Step::windowAssociation;
    // The root is the window, or the scroll area in the desktop form. Its bounds are kept as
    // rootBounds_ for the recheck to compare against.
    const auto bounds = Collector::elementBounds(access(), root_, deadline_);
    if (!bounds) return raise(bounds.error());
    if (!*bounds) return fail(Outcome::geometryUnavailable);
    rootBounds_ = **bounds;

    const auto resolved =
        form_ == WindowForm::window
            ? Resolver::resolve(position(), pid(), hitPID_, rootBounds_, windows_)
            : Resolver::resolveDesktop(position(), pid(), hitPID_, rootBounds_, seed_.targetBounds, windows_,
                                       port().desktopIconWindowLevel());
    // The resolver returns one of several alternatives. A match whose window has a native identity
    // counts as nativeAXWindow; otherwise it is a unique frame match.
    Evidence::WindowAssociation association = Evidence::WindowAssociation::uniqueCGFrame;
    if (const auto* matched = std::get_if<Resolver::Matched>(&resolved)) {
      window_ = matched->window;
      association = window_.nativeIdentity ? Evidence::WindowAssociation::nativeAXWindow
                                           : Evidence::WindowAssociation::uniqueCGFrame;
    } else if (std::holds_alternative<Resolver::Unavailable>(resolved)) {
      return fail(Outcome::windowUnavailable);
    } else if (std::holds_alternative<Resolver::OwnerMismatch>(resolved)) {
      return fail(Outcome::windowOwnerMismatch);
    } else if (std::holds_alternative<Resolver::GeometryMismatch>(resolved)) {
      return fail(Outcome::windowGeometryMismatch);
    } else if (form_ == WindowForm::window &&
               Resolver::hasConsistentFrame(position(), pid(), hitPID_, rootBounds_, windows_)) {
      // Several list entries fit one accessibility window whose frame they all agree on: the
      // window is identified through the accessibility element instead of a number.
      window_ = TouchSurfaceWindow{0, pid(), rootBounds_, 0, TouchSurfaceNativeWindowIdentity{root_}};
      association = Evidence::WindowAssociation::nativeAXWindow;
    } else {
      return fail(Outcome::windowAmbiguous);
    }
    scope_.windowID = window_.id;
    scope_.nativeWindowIdentity = window_.nativeIdentity;
    // Frames that differ in any component, even by sign alone, give a different revision. Zero is
    // the one exception, because windowRevision treats negative zero as zero.
    scope_.windowRevision = Collector::windowRevision(window_.bounds);
    association_ = association;

    // The surface is clipped again, now to the window, and the finger must still lie inside it.
    surfaceBounds_ = intersection(surfaceBounds_, window_.bounds);
    if (!surfaceBounds_.contains(position())) return fail(Outcome::geometryInvalid);
    return {};
  }

  // Text interfaces, the selection anchor, change monitoring and the selection's recheck.
  Result readTextAndMonitor() {
    const std::optional<std::string_view> leafRole =
        snapshot_.roles.empty() ? std::nullopt : std::optional<std::string_view>(snapshot_.roles.front());
    // Text interfaces may be read even for an unclassified surface. Everything after the
    // completeness check needs a classified one.
    if (Collector::shouldReadTextInterfaces(leafRole, region_, complete_)) {
      step_ = Step::textInterfaces;
      auto capabilities = Collector::textInterfaces(access(), hit_, deadline_);
      if (!capabilities) return raise(capabilities.error());
      textCapabilities_ = std::move(*capabilities);
    }
    if (!complete_) return {};

    // A selection anchor is taken only when a selection is being checked, on scrollable content
    // whose text offers selection geometry. The document viewer is read in preview mode.
    if (checkingSelection_ && region_ == Region::scrollableContent && textCapabilities_ &&
        textCapabilities_->hasSelectionGeometryInterface()) {
      step_ = Step::selectionGeometry;
      const bool preview = scope_.applicationID == kDocumentViewerApplicationID;
      auto anchor = Collector::selectionAnchor(access(), hit_, position(), surfaceBounds_, preview,
                                               *textCapabilities_, deadline_);
      if (!anchor) return raise(anchor.error());
      anchor_ = *anchor;
    }

    // Only scrollable content and file-browser regions with a scroll area are monitored. The hit
    // element is handed to the monitor only when there is an anchor to watch.
    const bool monitored = region_ == Region::scrollableContent || isFileBrowserRegion(region_);
    if (!monitored || !snapshot_.scroll) return {};
    auto validity = std::make_shared<TouchSurfaceValidity>(scope_, surfaceBounds_);
    const bool desktop = form_ == WindowForm::desktop;
    monitoring_ = AXTouchSurfaceMonitor::install(
        {environment_.access, environment_.mainQueue, environment_.desktopWatch}, validity, application_, root_,
        *snapshot_.scroll, pid(), deadline_, anchor_ ? hit_ : nullptr, desktop, isFileBrowserRegion(region_),
        desktop ? std::optional<TouchSurfaceWindow>(window_) : std::nullopt);
    step_ = Step::windowMonitoring;
    // When monitoring did not start, the collection still succeeds but keeps no validity, so
    // selectionMenuMonitored ends false.
    if (monitoring_.state != TouchSurfaceMonitoringEvidence::State::monitoring) return {};
    validity_ = std::move(validity);
    if (!anchor_) return {};

    step_ = Step::selectionRecheck;
    const auto selection = Collector::selectedRange(access(), hit_, *textCapabilities_, deadline_);
    if (!selection) return raise(selection.error());
    // The anchor is dropped, but the collection does not fail, when the selection cannot be read
    // or its range has changed since the anchor was taken.
    if (!*selection || !(**selection == anchor_->range)) anchor_.reset();
    return {};
  }

  // The element under the finger again, and the window it belongs to, unchanged. The window list
  // is read once, before the hit test, which finds the application through it where the
  // platform's hit test needs one.
  Result recheckWindow() {
    // The recheck repeats the hit test against a freshly read window list, so a window that moved
    // or closed after the first read shows up as a change.
    if (auto ok = checkDeadline(); !ok) return ok;
    step_ = Step::windowRecheck;
    std::vector<TouchSurfaceWindow> windows;
    if (environment_.windowsAt) windows = environment_.windowsAt(position());
    const auto hit = environment_.hitAt ? environment_.hitAt(position(), deadline_, windows) : Accessibility::Hit{};
    if (auto valid = Collector::validate(access(), hit.error, deadline_); !valid) return raise(valid.error());
    if (!hit.element || !ownedHere(hit.element)) return fail(Outcome::windowChanged);
    rehit_ = hit.element;
    // The re-hit's process was already checked by ownedHere, so the collection's pid is used as
    // its owner for resolution.
    const std::int32_t rehitPID = pid();

    Resolver::Result resolved = Resolver::Unavailable{};
    if (form_ == WindowForm::desktop) {
      auto walked = Collector::readHierarchy(access(), rehit_, pid(), deadline_);
      if (!walked) return raise(walked.error());
      // In the desktop form the re-walk must reach the application through the same scroll area,
      // and the finder profile must match the same region. Any difference counts as a change.
      if (walked->termination != TouchSurfaceHierarchy::Termination::applicationReached || !walked->scroll ||
          !sameElement(*walked->scroll, root_)) {
        return fail(Outcome::windowChanged);
      }
      const auto match = TouchSurfaceFinderProfile::match(&scope_, walked->roles, walked->subroles, false);
      if (!match || match->region != region_) return fail(Outcome::windowChanged);
      currentRoot_ = *walked->scroll;
      resolved = Resolver::resolveDesktop(position(), pid(), rehitPID, rootBounds_, seed_.targetBounds, windows,
                                          port().desktopIconWindowLevel());
    } else {
      // In the window form the re-hit may itself be the window; otherwise its AXWindow attribute
      // gives the current root.
      if (sameElement(rehit_, root_)) {
        currentRoot_ = rehit_;
      } else {
        const auto window = Collector::attribute(access(), rehit_, "AXWindow", deadline_);
        if (!window) return raise(window.error());
        currentRoot_ = *window ? (*window)->element() : nullptr;
        if (!currentRoot_) return fail(Outcome::windowChanged);
      }
      resolved = Resolver::resolve(position(), pid(), rehitPID, rootBounds_, windows);
    }

    if (!sameElement(currentRoot_, root_)) return fail(Outcome::windowChanged);
    const auto bounds = Collector::elementBounds(access(), currentRoot_, deadline_);
    if (!bounds) return raise(bounds.error());
    // The root must be the same element with exactly the same bounds as first read, so any move or
    // resize counts as a change.
    if (!*bounds || !(**bounds == rootBounds_)) return fail(Outcome::windowChanged);
    // A window with a native identity only has to be present in the fresh list. A window matched
    // by frame must resolve to that same window again.
    const bool present = window_.nativeIdentity ? window_.isPresent(windows)
                                                : resolved == Resolver::Result(Resolver::Matched{window_});
    if (!present) return fail(Outcome::windowChanged);

    if (auto ok = checkDeadline(); !ok) return ok;
    // An anchor whose text is no longer under it is dropped; the collection itself still succeeds.
    if (anchor_) {
      // The anchor may lie in a window that does not cover the finger: the port reads the list.
      const auto hitAtAnchor = [this](Point at) { return environment_.hitAt(at, deadline_, {}); };
      const auto still = Collector::selectionAnchorStillTargetsText(access(), hit_, rehit_, position(), anchor_->point,
                                                                    hitAtAnchor, deadline_);
      if (!still) return raise(still.error());
      if (!*still) anchor_.reset();
    }
    return {};
  }

  // The file object under the finger, found again from the re-hit element, its geometry, and
  // whether a pending click anchor lands on the same object.
  Result recheckFileObject() {
    step_ = Step::fileObjectRecheck;
    std::optional<AccessibilityElementRef> object;
    // The list view takes the row the walk found. Other profiles search up from the first hit. The
    // search from the re-hit must then reach the same object, owned by the same process.
    if (profile_ == Profile::finderListView) {
      object = snapshot_.row;
    } else {
      auto found = fileObjectFrom(hit_);
      if (!found) return raise(found.error());
      object = std::move(*found);
    }
    if (!object || !*object) return fail(Outcome::windowChanged);
    auto again = fileObjectFrom(rehit_);
    if (!again) return raise(again.error());
    if (!*again || !sameElement(**again, *object) || !ownedHere(*object)) return fail(Outcome::windowChanged);

    step_ = Step::fileObjectGeometry;
    const auto objectBounds = Collector::elementBounds(access(), *object, deadline_);
    if (!objectBounds) return raise(objectBounds.error());
    if (!*objectBounds || !(*objectBounds)->contains(position())) return fail(Outcome::windowChanged);
    // The first hit's bounds are reused when the re-hit is the same element; otherwise the
    // re-hit's own bounds are read. Either way they must contain the finger.
    Rect elementBounds = hitBounds_;
    if (!sameElement(rehit_, hit_)) {
      const auto rehitBounds = Collector::elementBounds(access(), rehit_, deadline_);
      if (!rehitBounds) return raise(rehitBounds.error());
      if (!*rehitBounds) return fail(Outcome::windowChanged);
      elementBounds = **rehitBounds;
    }
    if (!elementBounds.contains(position())) return fail(Outcome::windowChanged);

    std::optional<Point> verified;
    std::optional<Point> conflicting;
    const auto& anchor = seed_.fileClickAnchor;
    // The click anchor is checked only when it is finite and inside both the object and the root.
    // Otherwise it is neither verified nor conflicting.
    if (anchor && isFinite(*anchor) && (*objectBounds)->contains(*anchor) && rootBounds_.contains(*anchor)) {
      step_ = Step::fileClickAnchorRecheck;
      const AccessibilityElementRef& target = *object;
      const auto verifies = Collector::verifiesFileAnchor(*anchor, position(), [&]() -> std::expected<bool, Failure> {
        const auto hit = environment_.hitAt ? environment_.hitAt(*anchor, deadline_, {}) : Accessibility::Hit{};
        const auto found = Collector::fileAnchorHit(access(), hit, deadline_);
        if (!found) return std::unexpected(found.error());
        if (!*found || !ownedHere(*found)) return false;
        const auto there = fileObjectFrom(*found);
        if (!there) return std::unexpected(there.error());
        return *there && ownedHere(**there) && sameElement(**there, target);
      });
      if (!verifies) return raise(verifies.error());
      (*verifies ? verified : conflicting) = *anchor;
    }
    // The identity is built from the rechecked elements and bounds, with the object found from the
    // re-hit.
    fileObjectIdentity_ = std::make_shared<const FileObjectMenuIdentity>(
        FileObjectMenuIdentity{rehit_, currentRoot_, elementBounds, rootBounds_, window_, position(), **again,
                               **objectBounds, verified, conflicting});
    return {};
  }

  // Built for success and failure alike. The observation carries whatever the steps set before
  // stopping, and observedAt is the collection's start while uptime is read now.
  TouchInteractionRequest request(const Result& result) const {
    TouchSurfaceObservation observation;
    observation.scope = scope_;
    observation.region = region_;
    observation.bounds = surfaceBounds_;
    observation.observedAt = started_;
    observation.childHitTestComplete = complete_;
    observation.textCapabilities = textCapabilities_;
    observation.monitoring = monitoring_;
    observation.validity = validity_;
    observation.surfaceProfile = profile_;
    if (anchor_) observation.selectionMenuAnchor = anchor_->point;
    observation.selectionMenuMonitored = checkingSelection_ && anchor_ && validity_;
    observation.fileObjectIdentity = fileObjectIdentity_;

    Evidence evidence;
    evidence.step = step_;
    evidence.outcome = outcome_;
    evidence.windowAssociation = association_;
    evidence.hierarchy = hierarchy_;
    if (result) {
      // Success with a classified surface is ready. Success without one is ambiguous.
      observation.status = complete_ ? Status::ready : Status::ambiguous;
    } else {
      switch (result.error()) {
        case Failure::timedOut:
          observation.status = Status::timedOut;
          evidence.outcome = Outcome::timedOut;
          break;
        case Failure::permissionDenied:
          observation.status = Status::permissionDenied;
          evidence.outcome = Outcome::permissionDenied;
          break;
        case Failure::cannotComplete:
          observation.status = Status::unknown;
          evidence.outcome = Outcome::axCannotComplete;
          break;
        case Failure::ambiguous:
          observation.status = Status::ambiguous;
          break;
        case Failure::unavailable:
        case Failure::invalidElement:
          observation.status = Status::unknown;
          break;
      }
    }
    observation.collection = std::move(evidence);

    TouchInteractionRequest request;
    request.scope = scope_;
    request.targetBounds = seed_.targetBounds;
    request.contactPosition = seed_.position;
    request.uptime = access().uptime();
    request.observation = std::move(observation);
    request.outputAuthorized = true;
    return request;
  }

  // References into the caller's seed and environment, valid only while collectOnce runs.
  const TouchSurfaceProbeSeed& seed_;
  const bool checkingSelection_;
  const Collector::Environment& environment_;
  const double started_;
  const double deadline_;
  const Snapshot* const previousHit_;

  TouchInteractionScope scope_;
  std::vector<TouchSurfaceWindow> windows_;
  AccessibilityElementRef application_;
  AccessibilityElementRef hit_;
  std::int32_t hitPID_ = 0;
  Rect hitBounds_;
  // Starts null, so a failure before the geometry step reports null bounds.
  Rect surfaceBounds_ = Rect::null();
  Snapshot snapshot_;
  bool inactiveListLabel_ = false;
  Region region_ = Region::unknown;
  bool complete_ = false;
  std::optional<Profile> profile_;
  WindowForm form_ = WindowForm::window;
  AccessibilityElementRef root_;
  Rect rootBounds_;
  TouchSurfaceWindow window_;
  std::optional<TouchTextCapabilities> textCapabilities_;
  std::optional<Collector::SelectionAnchor> anchor_;
  TouchSurfaceMonitoringEvidence monitoring_;
  std::shared_ptr<TouchSurfaceValidity> validity_;
  AccessibilityElementRef rehit_;
  AccessibilityElementRef currentRoot_;
  std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity_;
  std::optional<TouchInteractionRequest> retried_;

  // Stays at permission, with an unavailable outcome, until a step moves it or a fail records one.
  Step step_ = Step::permission;
  Outcome outcome_ = Outcome::unavailable;
  std::optional<Evidence::WindowAssociation> association_;
  std::optional<Evidence::HierarchyShape> hierarchy_;
};

// FNV-1a over the bytes of a 64-bit value.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  // The eight bytes are fed from the least significant up, each XORed in and then multiplied by
  // the FNV prime.
  for (int shift = 0; shift < 64; shift += 8) {
    hash ^= (value >> shift) & 0xFF;
    hash *= kPrime;
  }
  return hash;
}

}  // namespace

std::uint64_t AXTouchSurfaceCollector::windowRevision(const Rect& bounds) {
  // Starts from the standard 64-bit FNV-1a offset basis and mixes the four components in a fixed
  // order.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (double component : {bounds.minX(), bounds.minY(), bounds.width(), bounds.height()}) {
    // -0.0 compares equal to 0 but has a different bit pattern. Assigning a literal zero turns it
    // into +0.0, so frames that differ only in the sign of a zero hash alike.
    if (component == 0) component = 0;  // negative zero is the same frame
    hash = mix(hash, std::bit_cast<std::uint64_t>(component));
  }
  return hash;
}

TouchInteractionRequest AXTouchSurfaceCollector::collectOnce(const TouchSurfaceProbeSeed& seed, bool checkingSelection,
                                                            const Environment& environment, double started,
                                                            double deadline, const HierarchySnapshot* previousHit) {
  return Collection(seed, checkingSelection, environment, started, deadline, previousHit).run();
}

}  // namespace orvelo
