/*
 * Implements the accessibility port over AT-SPI's D-Bus interfaces. Each public member turns a
 * handle into an AtspiElement, picks that element's timeout, and then makes one or more calls
 * through bus_, whose replies atspiread parses. The private reads (interfaces, roleName, parent,
 * stateBits, bounds, children, atspiActions) return a value or an AXError mapped by
 * axErrorForAtspiFailure, and the public members combine them, passing on the first error
 * unchanged. The only state that changes after construction is the interface cache, guarded by
 * cacheMutex_. The per-element members refuse handles that are not AtspiElements and the
 * system-wide element.
 */
#include "platform/linux/AtspiAccessibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiElement.h"
#include "platform/linux/AtspiEventHub.h"
#include "platform/linux/AtspiObserver.h"
#include "platform/linux/AtspiRoles.h"
#include "platform/linux/X11WindowList.h"

namespace orvelo {

namespace {

// Cached interface sets are dropped wholesale past this many objects (a long session touches many
// short-lived objects; re-reading one set is one call).
constexpr std::size_t kMaxCachedInterfaceSets = 4096;

// Maps one interface name from GetInterfaces to its Interface bit; a name with no bit gives 0, so
// it adds nothing to the OR in interfaces().
std::uint32_t atspiInterfaceBit(std::string_view name) {
  if (name == atspi::kComponentInterface) return AtspiAccessibility::kComponent;
  if (name == atspi::kTextInterface) return AtspiAccessibility::kText;
  if (name == atspi::kEditableTextInterface) return AtspiAccessibility::kEditableText;
  if (name == atspi::kActionInterface) return AtspiAccessibility::kAction;
  if (name == "org.a11y.atspi.Value") return AtspiAccessibility::kValue;
  if (name == atspi::kApplicationInterface) return AtspiAccessibility::kApplication;
  return 0;
}

// `state` is a bit position within the first 32-bit word of GetState's reply, which is the only
// word stateBits keeps, so it must be below 32.
bool hasAtspiState(std::uint32_t bits, std::uint32_t state) { return (bits >> state) & 1u; }

}  // namespace

// Each failure maps to exactly one code, except missingInterface, which depends on whether the
// read was a parameterized attribute.
AXError axErrorForAtspiFailure(AtspiFailure failure, bool parameterized) {
  switch (failure) {
    case AtspiFailure::noReply:
      return AXError::cannotComplete;
    case AtspiFailure::unknownObject:
      return AXError::invalidUIElement;
    case AtspiFailure::missingInterface:
      return parameterized ? AXError::parameterizedAttributeUnsupported : AXError::attributeUnsupported;
    case AtspiFailure::noBus:
      return AXError::apiDisabled;
    case AtspiFailure::malformedReply:
    case AtspiFailure::failed:
      return AXError::failure;
  }
  // Reached only if `failure` holds a value outside the enumerators handled above.
  return AXError::failure;
}

AtspiAccessibility::AtspiAccessibility(Options options)
    : bus_(std::move(options.bus)),
      windows_(std::move(options.windows)),
      primaryRootOrigin_(std::move(options.primaryRootOrigin)),
      clock_(std::move(options.clock)) {
  // Creates a default bus and clock before the event hub is made, so the hub always gets a
  // non-null bus and shares it with every read.
  if (!bus_) bus_ = std::make_shared<AtspiBus>();
  if (!clock_) clock_ = SystemClock::shared();
  events_ = AtspiEventHub::create(bus_);
}

AtspiAccessibility::~AtspiAccessibility() = default;

// Only positive timeouts count, so a timeout set to 0 falls through to the next source. Example:
// own 0 and system-wide 2.5 give 2.5; with both at 0 the result is 6.
double AtspiAccessibility::timeoutFor(const AtspiElement& element) const {
  if (const double own = element.messagingTimeout(); own > 0) return own;
  if (const double shared = AtspiElement::systemWide()->messagingTimeout(); shared > 0) return shared;
  return kDefaultMessagingTimeout;
}

// The origin is subtracted in bounds(), which turns screen extents into the pointer's coordinates.
Point AtspiAccessibility::origin() const { return primaryRootOrigin_ ? primaryRootOrigin_() : Point{}; }

AccessibilityElementRef AtspiAccessibility::systemWideElement() { return AtspiElement::systemWide(); }

AccessibilityElementRef AtspiAccessibility::applicationElement(std::int32_t pid) {
  if (pid <= 0) return nullptr;
  // Looks the application up with no budget limit, so only the per-call timeout bounds each call.
  // A lookup error and a missing application both come back as nullptr.
  auto application = applicationOf(pid, HitBudget(*clock_, kUnlimitedBudget, timeoutFor(*AtspiElement::systemWide())));
  return application ? *application : nullptr;
}

AXError AtspiAccessibility::setMessagingTimeout(const AccessibilityElementRef& element, double seconds) {
  const auto* atspi = AtspiElement::from(element);
  // Rejects NaN, infinities and negative values; 0 is accepted and means "use the fallback" in
  // timeoutFor.
  if (atspi == nullptr || !std::isfinite(seconds) || seconds < 0) return AXError::illegalArgument;
  atspi->setMessagingTimeout(seconds);
  return AXError::success;
}

AtspiAccessibility::Answer<std::uint32_t> AtspiAccessibility::interfaces(const AtspiElement& element,
                                                                        double timeout) {
  // The cache key is (bus name, object path), which identifies one object across handles.
  auto key = std::make_pair(element.busName(), element.path());
  {
    std::lock_guard lock(cacheMutex_);
    // A cache hit returns without any D-Bus call. The lock is released before the call, so a slow
    // reply does not block other threads.
    if (const auto found = interfaceCache_.find(key); found != interfaceCache_.end()) return found->second;
  }
  auto reply = bus_->call(element.busName(), element.path(), atspi::kAccessibleInterface, "GetInterfaces", timeout,
                          "as", "");
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  // At most 64 interface names are read from the reply; a parse failure becomes an error.
  const auto names = atspiread::strings(reply->get(), 64);
  if (!names) return Unexpected(axErrorForAtspiFailure(names.error()));
  std::uint32_t bits = 0;
  for (const auto& name : *names) bits |= atspiInterfaceBit(name);
  std::lock_guard lock(cacheMutex_);
  // Past 4096 entries the whole cache is dropped before inserting, so it then holds one entry. If
  // two threads fill the same key at once, emplace keeps the first value.
  if (interfaceCache_.size() >= kMaxCachedInterfaceSets) interfaceCache_.clear();
  interfaceCache_.emplace(std::move(key), bits);
  return bits;
}

AtspiAccessibility::Answer<std::string> AtspiAccessibility::roleName(const AtspiElement& element, double timeout) {
  auto reply = bus_->call(element.busName(), element.path(), atspi::kAccessibleInterface, "GetRoleName", timeout, "s",
                          "");
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  auto name = atspiread::string(reply->get());
  if (!name) return Unexpected(axErrorForAtspiFailure(name.error()));
  return std::move(*name);
}

AtspiAccessibility::Answer<std::shared_ptr<const AtspiElement>> AtspiAccessibility::parent(
    const AtspiElement& element, double timeout) {
  // An application's root has the registry's desktop above it, which is no element of any
  // application: the tree ends at the application, as the rules expect.
  if (element.isApplicationRoot()) return std::shared_ptr<const AtspiElement>();
  // One Parent property read. Its reply is a (bus name, path) reference that atspiread::objectRef
  // unpacks.
  auto reply = bus_->property(element.busName(), element.path(), atspi::kAccessibleInterface, "Parent", timeout,
                              "(so)");
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  auto ref = atspiread::objectRef(reply->get());
  if (!ref) return Unexpected(axErrorForAtspiFailure(ref.error()));
  // A parent on another connection would be another application's object; the tree of one
  // application never leaves its connection.
  if (ref->busName != element.busName()) return std::shared_ptr<const AtspiElement>();
  // Only this path turns the reference into an element. The checks above give a null parent with
  // success, not an error.
  return AtspiElement::make(std::move(ref->busName), std::move(ref->path));
}

AtspiAccessibility::Answer<std::uint32_t> AtspiAccessibility::stateBits(const AtspiElement& element, double timeout) {
  auto reply = bus_->call(element.busName(), element.path(), atspi::kAccessibleInterface, "GetState", timeout, "au",
                          "");
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  const auto words = atspiread::uint32s(reply->get(), 8);
  if (!words) return Unexpected(axErrorForAtspiFailure(words.error()));
  // An empty state array reads as no states set, and only the first word is kept.
  return words->empty() ? 0u : words->front();
}

AtspiAccessibility::Answer<std::string> AtspiAccessibility::axRole(const AtspiElement& element, double timeout) {
  auto name = roleName(element, timeout);
  if (!name) return name;
  bool multiLine = false;
  // Only roles for which needsMultiLineState is true cost a GetState call; for every other role,
  // multiLine stays false.
  if (needsMultiLineState(*name)) {
    const auto bits = stateBits(element, timeout);
    if (!bits) return Unexpected(bits.error());
    multiLine = hasAtspiState(*bits, atspi::kStateMultiLine);
  }
  auto role = axRoleForAtspiRole(*name, multiLine);
  // Window and application roles return without the extra parent read. Every other role needs one
  // more call, and an error from it fails the whole role read.
  if (role == "AXWindow" || role == "AXApplication") return role;
  // An application's top-level objects are its windows, whatever role the toolkit gives them.
  const auto above = parent(element, timeout);
  if (!above) return Unexpected(above.error());
  // A null parent (above an application root, or on another connection) keeps the mapped role.
  if (*above && (*above)->isApplicationRoot()) return std::string("AXWindow");
  return role;
}

AtspiAccessibility::Answer<Rect> AtspiAccessibility::bounds(const AtspiElement& element, double timeout) {
  auto reply = bus_->call(element.busName(), element.path(), atspi::kComponentInterface, "GetExtents", timeout,
                          "(iiii)", "u", atspi::kScreenCoordinates);
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  const auto extents = atspiread::extents(reply->get());
  if (!extents) return Unexpected(axErrorForAtspiFailure(extents.error()));
  const Point from = origin();
  // Width and height pass through; only the origin is shifted. Example: extents (1930, 40, 200,
  // 100) with root origin (1920, 0) give Rect(10, 40, 200, 100).
  return Rect((*extents)[0] - from.x, (*extents)[1] - from.y, (*extents)[2], (*extents)[3]);
}

AtspiAccessibility::Answer<std::vector<std::shared_ptr<const AtspiElement>>> AtspiAccessibility::children(
    const AtspiElement& element, double timeout) {
  auto reply = bus_->call(element.busName(), element.path(), atspi::kAccessibleInterface, "GetChildren", timeout,
                          "a(so)", "");
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  auto refs = atspiread::objectRefs(reply->get());
  if (!refs) return Unexpected(axErrorForAtspiFailure(refs.error()));
  std::vector<std::shared_ptr<const AtspiElement>> elements;
  elements.reserve(refs->size());
  for (auto& ref : *refs) {
    // Children on another bus connection are dropped, as in parent(), and a reference make()
    // rejects is skipped, so the list can be shorter than the reply.
    if (ref.busName != element.busName()) continue;
    if (auto child = AtspiElement::make(std::move(ref.busName), std::move(ref.path))) elements.push_back(child);
  }
  return elements;
}

Accessibility::Read AtspiAccessibility::windowOf(const AtspiElement& element, double timeout) {
  // The search starts at the parent, so an element is never its own AXWindow, and an application
  // root has none.
  if (element.isApplicationRoot()) return {AXError::noValue, std::nullopt};
  auto current = parent(element, timeout);
  for (int step = 0; step < kMaxWindowSteps; ++step) {
    if (!current) return {current.error(), std::nullopt};
    const auto& candidate = *current;
    // Reaching an application root or running out of parents without a window is noValue, not an
    // error.
    if (!candidate || candidate->isApplicationRoot()) return {AXError::noValue, std::nullopt};
    const auto name = roleName(*candidate, timeout);
    if (!name) return {name.error(), std::nullopt};
    auto above = parent(*candidate, timeout);
    if (!above) return {above.error(), std::nullopt};
    // A candidate is a window if its role is a window role, or if it sits directly under the
    // application root. Each step costs two calls: role, then parent.
    if (isAtspiWindowRole(*name) || (*above && (*above)->isApplicationRoot())) {
      return {AXError::success, AccessibilityValue(AccessibilityElementRef(candidate))};
    }
    // The parent just read becomes the next candidate, so each ancestor is fetched once.
    current = std::move(above);
  }
  // After 32 ancestors without a window the read gives up with noValue.
  return {AXError::noValue, std::nullopt};
}

Accessibility::Read AtspiAccessibility::focusedWindow(const AtspiElement& element, double timeout) {
  // Only an application root has this attribute; any other element answers attributeUnsupported.
  if (!element.isApplicationRoot()) return {AXError::attributeUnsupported, std::nullopt};
  const auto topLevels = children(element, timeout);
  if (!topLevels) return {topLevels.error(), std::nullopt};
  for (const auto& topLevel : *topLevels) {
    const auto bits = stateBits(*topLevel, timeout);
    if (!bits) continue;  // a window closing right now is not the focused one
    // The first top-level in child order with the active state wins.
    if (hasAtspiState(*bits, atspi::kStateActive)) {
      return {AXError::success, AccessibilityValue(AccessibilityElementRef(topLevel))};
    }
  }
  return {AXError::noValue, std::nullopt};
}

Accessibility::Read AtspiAccessibility::attribute(const AccessibilityElementRef& handle, std::string_view name) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr) return {AXError::illegalArgument, std::nullopt};
  // The system-wide element answers no attributes itself; it only serves for timeouts and hit
  // tests.
  if (element->isSystemWide()) return {AXError::attributeUnsupported, std::nullopt};
  const double timeout = timeoutFor(*element);
  if (name == "AXRole") {
    const auto role = axRole(*element, timeout);
    if (!role) return {role.error(), std::nullopt};
    return {AXError::success, AccessibilityValue(*role)};
  }
  if (name == "AXSubrole") {
    // AT-SPI has no subroles; asking still proves the element is there.
    const auto bits = interfaces(*element, timeout);
    if (!bits) return {bits.error(), std::nullopt};
    return {AXError::noValue, std::nullopt};
  }
  if (name == "AXParent") {
    const auto above = parent(*element, timeout);
    if (!above) return {above.error(), std::nullopt};
    if (!*above) return {AXError::noValue, std::nullopt};
    return {AXError::success, AccessibilityValue(AccessibilityElementRef(*above))};
  }
  if (name == "AXChildren") {
    const auto below = children(*element, timeout);
    if (!below) return {below.error(), std::nullopt};
    AccessibilityArray array;
    array.reserve(below->size());
    for (const auto& child : *below) array.emplace_back(AccessibilityElementRef(child));
    return {AXError::success, AccessibilityValue(std::move(array))};
  }
  if (name == "AXWindow") return windowOf(*element, timeout);
  if (name == "AXFocusedWindow") return focusedWindow(*element, timeout);
  if (name == "AXFocused") {
    const auto bits = stateBits(*element, timeout);
    if (!bits) return {bits.error(), std::nullopt};
    return {AXError::success, AccessibilityValue(hasAtspiState(*bits, atspi::kStateFocused))};
  }
  if (name == "AXPosition" || name == "AXSize") {
    const auto offered = interfaces(*element, timeout);
    if (!offered) return {offered.error(), std::nullopt};
    // Position and size need the Component interface; without it the read fails before any
    // GetExtents call.
    if (!(*offered & kComponent)) return {AXError::attributeUnsupported, std::nullopt};
    const auto frame = bounds(*element, timeout);
    if (!frame) return {frame.error(), std::nullopt};
    // Each of the two attributes makes its own GetExtents call and keeps half of the rectangle.
    if (name == "AXPosition") return {AXError::success, AccessibilityValue(frame->origin)};
    return {AXError::success, AccessibilityValue(frame->size)};
  }
  if (name == "AXSelectedTextRange" || name == "AXSelectedTextRanges") {
    return selectedRanges(*element, timeout, name == "AXSelectedTextRanges");
  }
  if (name == "AXValue") return textValue(*element, timeout);
  return {AXError::attributeUnsupported, std::nullopt};
}

std::optional<std::int64_t> AtspiAccessibility::valueCount(const AccessibilityElementRef& handle,
                                                           std::string_view name) {
  const auto* element = AtspiElement::from(handle);
  // Only AXChildren has a count here. Every failure, including a bus error, is an empty optional
  // rather than an AXError.
  if (element == nullptr || element->isSystemWide() || name != "AXChildren") return std::nullopt;
  auto reply = bus_->property(element->busName(), element->path(), atspi::kAccessibleInterface, "ChildCount",
                              timeoutFor(*element), "i");
  if (!reply) return std::nullopt;
  const auto count = atspiread::int32(reply->get());
  // A negative ChildCount from the application is treated as no answer.
  if (!count || *count < 0) return std::nullopt;
  return *count;
}

std::optional<std::vector<AccessibilityValue>> AtspiAccessibility::values(const AccessibilityElementRef& handle,
                                                                          std::string_view name, std::int64_t index,
                                                                          std::int64_t count) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide() || name != "AXChildren") return std::nullopt;
  // The index must fit in an int32 because GetChildAtIndex takes one.
  if (index < 0 || count < 0 || index > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  // Caps the range at kMaxListEntries children and at the int32 limit. Example: index 10 and count
  // 5 give end 15 and five calls, for indexes 10 through 14.
  const std::int64_t end =
      std::min<std::int64_t>({index + std::min<std::int64_t>(count, static_cast<std::int64_t>(atspi::kMaxListEntries)),
                              std::numeric_limits<std::int32_t>::max()});
  const double timeout = timeoutFor(*element);
  std::vector<AccessibilityValue> found;
  for (std::int64_t at = index; at < end; ++at) {
    auto reply = bus_->call(element->busName(), element->path(), atspi::kAccessibleInterface, "GetChildAtIndex",
                            timeout, "(so)", "i", static_cast<std::int32_t>(at));
    // Any call or parse failure, or a child on another connection, drops the children gathered so
    // far.
    if (!reply) return std::nullopt;
    auto ref = atspiread::objectRef(reply->get());
    if (!ref) return std::nullopt;
    if (ref->busName != element->busName()) return std::nullopt;
    auto child = AtspiElement::make(std::move(ref->busName), std::move(ref->path));
    // The loop can stop before `count` children, so callers get at most `count` children.
    if (!child) break;  // past the last child
    found.emplace_back(AccessibilityElementRef(child));
  }
  return found;
}

std::optional<std::int32_t> AtspiAccessibility::pid(const AccessibilityElementRef& handle) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide()) return std::nullopt;
  // The process id belongs to the element's bus connection, that is, to the application owning the
  // element.
  const auto pid = bus_->processId(element->busName(), timeoutFor(*element));
  if (!pid) return std::nullopt;
  return *pid;
}

std::optional<std::vector<Accessibility::Window>> AtspiAccessibility::onScreenWindows() {
  // Without an X display there is no window list, so the answer is none rather than empty.
  if (!windows_) return std::nullopt;
  return windows_->onScreenWindows();
}

// Asks the registry's root for its ChildCount. Only a parseable int32 reply counts, so a bus
// without a registry is not trusted.
bool AtspiAccessibility::isTrusted() const {
  // Only the registry's answer proves the bus is the accessibility bus and somebody runs it.
  auto reply = bus_->property(atspi::kRegistryService, std::string(atspi::kRootPath), atspi::kAccessibleInterface,
                              "ChildCount", timeoutFor(*AtspiElement::systemWide()), "i");
  return reply && atspiread::int32(reply->get()).has_value();
}

Accessibility::MultipleRead AtspiAccessibility::multipleAttributes(const AccessibilityElementRef&,
                                                                   std::span<const std::string_view>, bool) {
  // Always notImplemented with no values; callers fall back to attribute() per name.
  return {AXError::notImplemented, {}};
}

Accessibility::Names AtspiAccessibility::attributeNames(const AccessibilityElementRef& handle) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide()) return {AXError::illegalArgument, {}};
  const auto offered = interfaces(*element, timeoutFor(*element));
  if (!offered) return {offered.error(), {}};
  // These six names are listed for every element that answers GetInterfaces.
  Names names{AXError::success, {"AXRole", "AXSubrole", "AXParent", "AXChildren", "AXWindow", "AXFocused"}};
  if (*offered & kComponent) names.names.insert(names.names.end(), {"AXPosition", "AXSize"});
  if (*offered & kText) names.names.insert(names.names.end(), {"AXSelectedTextRange", "AXSelectedTextRanges"});
  // AXValue needs either Text or Value. Example: an object with Text but no Component lists the
  // six names, the two range names and AXValue, nine in all.
  if (*offered & (kText | kValue)) names.names.push_back("AXValue");
  if (element->isApplicationRoot()) names.names.push_back("AXFocusedWindow");
  return names;
}

Accessibility::Names AtspiAccessibility::parameterizedAttributeNames(const AccessibilityElementRef& handle) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide()) return {AXError::illegalArgument, {}};
  const auto offered = interfaces(*element, timeoutFor(*element));
  if (!offered) return {offered.error(), {}};
  // Without Text there are no parameterized attributes, which is success with an empty list, not
  // an error.
  if (!(*offered & kText)) return {AXError::success, {}};
  return {AXError::success, {"AXRangeForPosition", "AXRangeForIndex", "AXLineForIndex", "AXBoundsForRange"}};
}

AtspiAccessibility::Answer<std::vector<std::string>> AtspiAccessibility::atspiActions(const AtspiElement& element,
                                                                                     double timeout) {
  auto reply = bus_->call(element.busName(), element.path(), atspi::kActionInterface, "GetActions", timeout,
                          "a(sss)", "");
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  sd_bus_message* message = reply->get();
  // The reply is an array of (name, description, key binding) structs. A missing or unreadable
  // array fails the whole read.
  if (sd_bus_message_enter_container(message, 'a', "(sss)") <= 0) return Unexpected(AXError::failure);
  std::vector<std::string> names;
  for (;;) {
    const int atEnd = sd_bus_message_at_end(message, 0);
    if (atEnd < 0) return Unexpected(AXError::failure);
    // The end of the array ends the loop. A negative result from sd_bus_message_at_end is a parse
    // error.
    if (atEnd > 0) break;
    // More than 64 actions fail the read rather than truncating it.
    if (names.size() == 64) return Unexpected(AXError::failure);
    if (sd_bus_message_enter_container(message, 'r', "sss") <= 0) return Unexpected(AXError::failure);
    auto actionName = atspiread::string(message);
    auto description = atspiread::string(message);
    auto keyBinding = atspiread::string(message);
    // The description and key binding must be read to move past them, even though only the name is
    // kept.
    if (!actionName || !description || !keyBinding || sd_bus_message_exit_container(message) < 0) {
      return Unexpected(AXError::failure);
    }
    // The names stay in the reply's order, because performAction passes the position in this list
    // to DoAction.
    names.push_back(std::move(*actionName));
  }
  return names;
}

Accessibility::Names AtspiAccessibility::actionNames(const AccessibilityElementRef& handle) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide()) return {AXError::illegalArgument, {}};
  const double timeout = timeoutFor(*element);
  const auto offered = interfaces(*element, timeout);
  if (!offered) return {offered.error(), {}};
  if (!(*offered & kAction)) return {AXError::success, {}};
  const auto actions = atspiActions(*element, timeout);
  if (!actions) return {actions.error(), {}};
  Names names{AXError::success, {}};
  for (const auto& action : *actions) {
    // Known AT-SPI names are translated to their AX names; any other action keeps its AT-SPI name.
    std::string name(axActionForAtspiAction(action).value_or(action));
    // Duplicates are dropped, keeping the first. Example: two AT-SPI actions that both map to
    // AXPress give one AXPress entry.
    if (std::find(names.names.begin(), names.names.end(), name) == names.names.end()) {
      names.names.push_back(std::move(name));
    }
  }
  return names;
}

Accessibility::Settable AtspiAccessibility::isAttributeSettable(const AccessibilityElementRef& handle,
                                                                std::string_view name) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide()) return {AXError::illegalArgument, false};
  const auto offered = interfaces(*element, timeoutFor(*element));
  if (!offered) return {offered.error(), false};
  if (name == "AXValue") {
    // AXValue is settable only with EditableText. Example: an object with Value but no
    // EditableText answers success with false.
    if (!(*offered & (kText | kValue))) return {AXError::attributeUnsupported, false};
    return {AXError::success, (*offered & kEditableText) != 0};
  }
  static constexpr std::string_view kReadOnly[] = {"AXRole",  "AXSubrole",  "AXParent", "AXChildren",
                                                    "AXWindow", "AXFocused", "AXPosition", "AXSize"};
  // These names are readable but never settable; any name outside this list answers
  // attributeUnsupported.
  if (std::find(std::begin(kReadOnly), std::end(kReadOnly), name) != std::end(kReadOnly)) {
    return {AXError::success, false};
  }
  return {AXError::attributeUnsupported, false};
}

AXError AtspiAccessibility::performAction(const AccessibilityElementRef& handle, std::string_view action) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide()) return AXError::illegalArgument;
  const double timeout = timeoutFor(*element);
  const auto offered = interfaces(*element, timeout);
  if (!offered) return offered.error();
  // An object without the Action interface cannot perform anything, so no action list is fetched.
  if (!(*offered & kAction)) return AXError::actionUnsupported;
  const auto actions = atspiActions(*element, timeout);
  if (!actions) return actions.error();
  for (std::size_t index = 0; index < actions->size(); ++index) {
    const auto& atspiName = (*actions)[index];
    // Compares after the same translation actionNames uses, so the first AT-SPI action shown under
    // `action` is the one performed.
    if (axActionForAtspiAction(atspiName).value_or(atspiName) != action) continue;
    auto reply = bus_->call(element->busName(), element->path(), atspi::kActionInterface, "DoAction", timeout, "b",
                            "i", static_cast<std::int32_t>(index));
    if (!reply) return axErrorForAtspiFailure(reply.error());
    const auto done = atspiread::boolean(reply->get());
    if (!done) return AXError::failure;
    // The application refused the action.
    return *done ? AXError::success : AXError::failure;
  }
  // No action under that name, including an empty action list.
  return AXError::actionUnsupported;
}

std::expected<std::shared_ptr<AccessibilityObserver>, AXError> AtspiAccessibility::createObserver(
    std::int32_t pid, AccessibilityObserver::Callback callback) {
  // Every observer shares the one event hub made in the constructor.
  return makeAtspiObserver(events_, pid, std::move(callback));
}

std::optional<Accessibility::ApplicationVersion> AtspiAccessibility::applicationVersion(std::int32_t pid) {
  const double timeout = timeoutFor(*AtspiElement::systemWide());
  // Finds the application the same way applicationElement does. A lookup error and a missing
  // application both give no version.
  const auto application = applicationOf(pid, HitBudget(*clock_, kUnlimitedBudget, timeout));
  if (!application || !*application) return std::nullopt;
  const auto read = [&](const char* property) -> std::string {
    auto reply = bus_->property((*application)->busName(), (*application)->path(), atspi::kApplicationInterface,
                                property, timeout, "s");
    // A failed or unparseable property becomes an empty string, so one missing property does not
    // hide the other.
    if (!reply) return {};
    return atspiread::string(reply->get()).value_or(std::string());
  };
  ApplicationVersion version{read("Version"), read("ToolkitName")};
  // Only when both properties are empty is there no version; one non-empty string is enough to
  // return a value.
  if (version.shortVersion.empty() && version.build.empty()) return std::nullopt;
  return version;
}

}  // namespace orvelo
