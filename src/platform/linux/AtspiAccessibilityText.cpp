// The text members of the AT-SPI accessibility port: selections, contents and the parameterized
// reads of ranges, lines and bounds (Text interface).
#include <cmath>
#include <limits>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiElement.h"

namespace orvelo {

namespace {

// GetTextAtOffset's boundary that makes a line run from its first character.
constexpr std::uint32_t kAtspiLineStartBoundary = 5;
// Most selections one read reports; more than a handful is no selection a touch can act on.
constexpr std::int32_t kMaxAtspiSelections = 64;

// Whether a coordinate can be cast to int32 and keep its value: NaN and infinities fail isfinite,
// and 3e9 fails the upper bound, so the casts before GetOffsetAtPoint stay defined.
bool fitsAtspiInt32(double value) {
  return std::isfinite(value) && value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

// Turns an AT-SPI (start, end) pair into location and length whichever way round the ends come:
// (7, 3) gives {3, 4}. The length is computed in 64 bits.
AccessibilityRange orderedAtspiRange(std::int32_t start, std::int32_t end) {
  if (end < start) std::swap(start, end);
  return {start, static_cast<std::int64_t>(end) - start};
}

}  // namespace

// Reads the selections through Text: with asList up to kMaxAtspiSelections ranges as an array,
// otherwise only the first as a single range. With no selection the caret stands in as an empty
// range, so a text element answers with at least one range or an error.
Accessibility::Read AtspiAccessibility::selectedRanges(const AtspiElement& element, double timeout, bool asList) {
  const auto offered = interfaces(element, timeout);
  if (!offered) return {offered.error(), std::nullopt};
  if (!(*offered & kText)) return {AXError::attributeUnsupported, std::nullopt};
  auto count = bus_->call(element.busName(), element.path(), atspi::kTextInterface, "GetNSelections", timeout, "i",
                          "");
  if (!count) return {axErrorForAtspiFailure(count.error()), std::nullopt};
  const auto selections = atspiread::int32(count->get());
  if (!selections) return {AXError::failure, std::nullopt};

  AccessibilityArray ranges;
  // A negative count leaves wanted below 1, so the loop is skipped and the caret is read; 100
  // selections with asList reads only 64.
  const std::int32_t wanted = asList ? std::min(*selections, kMaxAtspiSelections) : std::min(*selections, 1);
  for (std::int32_t index = 0; index < wanted; ++index) {
    auto reply = bus_->call(element.busName(), element.path(), atspi::kTextInterface, "GetSelection", timeout, "ii",
                            "i", index);
    if (!reply) return {axErrorForAtspiFailure(reply.error()), std::nullopt};
    const auto start = atspiread::int32(reply->get());
    const auto end = atspiread::int32(reply->get());
    // A negative end fails the whole read instead of being ordered into a range.
    if (!start || !end || *start < 0 || *end < 0) return {AXError::failure, std::nullopt};
    ranges.emplace_back(orderedAtspiRange(*start, *end));
  }
  if (ranges.empty()) {
    // No selection: the caret, as an empty range where it stands.
    auto caret = bus_->property(element.busName(), element.path(), atspi::kTextInterface, "CaretOffset", timeout,
                                "i");
    if (!caret) return {axErrorForAtspiFailure(caret.error()), std::nullopt};
    const auto offset = atspiread::int32(caret->get());
    if (!offset) return {AXError::failure, std::nullopt};
    // A negative caret offset gives noValue, not failure.
    if (*offset < 0) return {AXError::noValue, std::nullopt};
    ranges.emplace_back(AccessibilityRange{*offset, 0});
  }
  if (asList) return {AXError::success, AccessibilityValue(std::move(ranges))};
  return {AXError::success, std::move(ranges.front())};
}

// The element's value: its whole text when it offers Text, else Value's CurrentValue as a number,
// so Text wins when both are offered; any other element gets attributeUnsupported.
Accessibility::Read AtspiAccessibility::textValue(const AtspiElement& element, double timeout) {
  const auto offered = interfaces(element, timeout);
  if (!offered) return {offered.error(), std::nullopt};
  if (*offered & kText) {
    // Offsets 0 and -1 ask AT-SPI for the text from its start to its end; contents over
    // kMaxTextBytes fail instead of being copied.
    auto reply = bus_->call(element.busName(), element.path(), atspi::kTextInterface, "GetText", timeout, "s", "ii",
                            std::int32_t{0}, std::int32_t{-1});
    if (!reply) return {axErrorForAtspiFailure(reply.error()), std::nullopt};
    auto text = atspiread::string(reply->get(), atspi::kMaxTextBytes);
    if (!text) return {AXError::failure, std::nullopt};
    return {AXError::success, AccessibilityValue(std::move(*text))};
  }
  if (*offered & kValue) {
    auto reply = bus_->property(element.busName(), element.path(), "org.a11y.atspi.Value", "CurrentValue", timeout,
                                "d");
    if (!reply) return {axErrorForAtspiFailure(reply.error()), std::nullopt};
    const auto number = atspiread::number(reply->get());
    // A NaN or infinite value becomes failure, so callers only ever get a finite number.
    if (!number || !std::isfinite(*number)) return {AXError::failure, std::nullopt};
    return {AXError::success, AccessibilityValue(*number)};
  }
  return {AXError::attributeUnsupported, std::nullopt};
}

// Checks that the handle names an element other than the system-wide one and that the name is one
// of the four text reads, then answers with the element's own timeout.
Accessibility::Read AtspiAccessibility::parameterizedAttribute(const AccessibilityElementRef& handle,
                                                               std::string_view name,
                                                               const AccessibilityValue& parameter) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || element->isSystemWide()) return {AXError::illegalArgument, std::nullopt};
  if (name != "AXRangeForPosition" && name != "AXRangeForIndex" && name != "AXLineForIndex" &&
      name != "AXBoundsForRange") {
    return {AXError::parameterizedAttributeUnsupported, std::nullopt};
  }
  return textParameterized(*element, name, parameter, timeoutFor(*element));
}

// Answers the four text reads. origin() is added to a caller's point before asking in screen
// coordinates and subtracted from the extents that come back.
Accessibility::Read AtspiAccessibility::textParameterized(const AtspiElement& element, std::string_view name,
                                                          const AccessibilityValue& parameter, double timeout) {
  const auto offered = interfaces(element, timeout);
  if (!offered) return {offered.error(), std::nullopt};
  if (!(*offered & kText)) return {AXError::parameterizedAttributeUnsupported, std::nullopt};
  const auto failed = [](AtspiFailure failure) -> Read { return {axErrorForAtspiFailure(failure, true), std::nullopt}; };
  const Point from = origin();

  if (name == "AXRangeForPosition") {
    const auto* point = parameter.as<Point>();
    if (point == nullptr) return {AXError::illegalArgument, std::nullopt};
    // Floors after shifting: the point (10.7, 20.2) with origin (100, 50) asks for (110, 70).
    const double x = std::floor(point->x + from.x);
    const double y = std::floor(point->y + from.y);
    if (!fitsAtspiInt32(x) || !fitsAtspiInt32(y)) return {AXError::illegalArgument, std::nullopt};
    auto reply = bus_->call(element.busName(), element.path(), atspi::kTextInterface, "GetOffsetAtPoint", timeout, "i",
                            "iiu", static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                            atspi::kScreenCoordinates);
    if (!reply) return failed(reply.error());
    const auto offset = atspiread::int32(reply->get());
    if (!offset) return {AXError::failure, std::nullopt};
    // A negative offset gives noValue; any other offset is answered as a one-character range.
    if (*offset < 0) return {AXError::noValue, std::nullopt};
    return {AXError::success, AccessibilityValue(AccessibilityRange{*offset, 1})};
  }

  if (name == "AXRangeForIndex" || name == "AXLineForIndex") {
    const auto* index = parameter.as<std::int64_t>();
    if (index == nullptr) return {AXError::illegalArgument, std::nullopt};
    auto count = bus_->property(element.busName(), element.path(), atspi::kTextInterface, "CharacterCount", timeout,
                                "i");
    if (!count) return failed(count.error());
    const auto characters = atspiread::int32(count->get());
    if (!characters) return {AXError::failure, std::nullopt};
    // CharacterCount is checked first, so the index is below an int32 and its cast for
    // GetTextAtOffset cannot truncate; with 10 characters, index 10 gives noValue.
    if (*index < 0 || *index >= *characters) return {AXError::noValue, std::nullopt};
    if (name == "AXRangeForIndex") return {AXError::success, AccessibilityValue(AccessibilityRange{*index, 1})};
    auto reply = bus_->call(element.busName(), element.path(), atspi::kTextInterface, "GetTextAtOffset", timeout,
                            "sii", "iu", static_cast<std::int32_t>(*index), kAtspiLineStartBoundary);
    if (!reply) return failed(reply.error());
    const auto line = atspiread::string(reply->get(), atspi::kMaxTextBytes);
    const auto start = atspiread::int32(reply->get());
    if (!line || !start) return {AXError::failure, std::nullopt};
    // A start past the index cannot begin the line holding it; otherwise the start itself is the
    // answer, so index 12 on a line starting at 8 returns 8.
    if (*start < 0 || *start > *index) return {AXError::noValue, std::nullopt};
    return {AXError::success, AccessibilityValue(static_cast<std::int64_t>(*start))};
  }

  // AXBoundsForRange.
  const auto* range = parameter.as<AccessibilityRange>();
  // Negative parts, or an end past int32 max, are refused before the casts; {5, 3} asks for
  // offsets 5 to 8, and {5, 0} for an empty range at 5.
  if (range == nullptr || range->location < 0 || range->length < 0 ||
      range->location + range->length > std::numeric_limits<std::int32_t>::max()) {
    return {AXError::illegalArgument, std::nullopt};
  }
  auto reply = bus_->call(element.busName(), element.path(), atspi::kTextInterface, "GetRangeExtents", timeout, "iiii",
                          "iiu", static_cast<std::int32_t>(range->location),
                          static_cast<std::int32_t>(range->location + range->length), atspi::kScreenCoordinates);
  if (!reply) return failed(reply.error());
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  if (sd_bus_message_read(reply->get(), "iiii", &x, &y, &width, &height) <= 0) return {AXError::failure, std::nullopt};
  // An empty or negative box counts as no bounds, not a zero-sized rectangle.
  if (width <= 0 || height <= 0) return {AXError::noValue, std::nullopt};
  return {AXError::success, AccessibilityValue(Rect(x - from.x, y - from.y, width, height))};
}

}  // namespace orvelo
