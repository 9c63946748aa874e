/*
 * Records what the simulated event output receives and prints it as text. Each posted event goes
 * to the transcriber or is kept in posted_, and each mouse event also moves the cursor. Warps and
 * intents are stamped with the number of events kept so far, which lets describePosts interleave
 * them with the events. canCreate counts every creation request and refuses those inside a
 * scripted window or of a refused type. describe builds the one-line text of an event.
 */
#include "platform/sim/SimEventOutput.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "output/InteractionEventIdentity.h"

namespace orvelo {

void SimEventOutput::clearRecords() {
  posted_.clear();
  warps_.clear();
  intents_.clear();
}

void SimEventOutput::refuseCreations(std::size_t count, std::size_t allowed) {
  // The window is measured from the current request count. Example: with 5 requests so far,
  // refuseCreations(2, 1) sets the window to 6..8. Request 5 passes, requests 6 and 7 are refused,
  // and request 8 onward passes again.
  refuseFrom_ = creationRequests_ + allowed;
  refuseUntil_ = refuseFrom_ + count;
}

void SimEventOutput::refuseType(SynthEvent::Type type) { refusedTypes_.push_back(type); }

void SimEventOutput::clearRefusals() {
  // An empty window [0, 0) matches no request.
  refuseFrom_ = refuseUntil_ = 0;
  refusedTypes_.clear();
}

bool SimEventOutput::canCreate(SynthEvent::Type type) {
  // The counter advances before any check, so refused requests are counted too.
  const std::size_t request = creationRequests_++;
  if (request >= refuseFrom_ && request < refuseUntil_) return false;
  return std::find(refusedTypes_.begin(), refusedTypes_.end(), type) == refusedTypes_.end();
}

void SimEventOutput::post(const SynthEvent& event) {
  if (transcriber_) {
    transcriber_(event);
  } else {
    posted_.push_back(event);
  }
  // The cursor follows mouse events whether or not a transcriber takes them.
  if (isMouseEventType(event.type)) cursor_ = event.location;
}

void SimEventOutput::postIntent(const DesktopIntent& intent) {
  if (intentTranscriber_) {
    intentTranscriber_(intent);
  } else {
    // The stamp is the size of posted_ at this moment. While an event transcriber is set, posted_
    // does not grow.
    intents_.push_back({intent, posted_.size()});
  }
}

std::vector<std::string> describePosts(const SimEventOutput& output) {
  std::vector<std::string> lines;
  auto intent = output.intents().begin();
  const auto end = output.intents().end();
  // The index runs one past the last event, so intents stamped after every event still print.
  // Example: with 2 events, an intent stamped 2 prints after both of them.
  for (std::size_t index = 0; index <= output.posted().size(); ++index) {
    // Intents are appended as posted_ grows, so their stamps never decrease and one forward pass
    // is enough.
    for (; intent != end && intent->postedBefore == index; ++intent) lines.push_back(describe(intent->intent));
    if (index < output.posted().size()) lines.push_back(describe(output.posted()[index]));
  }
  return lines;
}

void SimEventOutput::warp(Point location) {
  // With a transcriber no warp is kept, but the cursor still moves.
  if (!transcriber_) warps_.push_back({location, posted_.size()});
  cursor_ = location;
}

namespace {

// Shortest text that reads back as the same double ("100", "0.5", "-0").
std::string number(double value) {
  std::array<char, 32> buffer{};
  // Without a precision, std::to_chars writes the shortest text that round-trips. The buffer
  // easily holds the longest double.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string point(Point p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

std::string hex(EventFlags flags) {
  std::array<char, 24> buffer{};
  // Base 16, lowercase, no leading zeros.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), flags, 16);
  return "0x" + std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string describe(const SynthEvent& event) {
  using Type = SynthEvent::Type;
  std::string text(toString(event.type));
  // A type with no name prints its number instead.
  if (text.empty()) text = "type " + std::to_string(static_cast<std::uint32_t>(event.type));
  // Types not listed here get only their name and flags.
  switch (event.type) {
    case Type::leftMouseDown:
    case Type::leftMouseUp:
    case Type::rightMouseDown:
    case Type::rightMouseUp:
    case Type::mouseMoved:
    case Type::leftMouseDragged:
      text += " at " + point(event.location) + " button " + std::string(toString(event.button)) + " clickState " +
              (event.clickState ? std::to_string(*event.clickState) : std::string("default"));
      break;
    case Type::keyDown:
    case Type::keyUp:
    case Type::flagsChanged:
      text += " key " + std::to_string(event.keyCode);
      break;
    case Type::rotate:
      text += " at " + point(event.location) + " rotation " + number(event.rotation);
      break;
    case Type::scrollWheel:
      text += " at " + point(event.location) + " units " + std::string(toString(event.units)) + " wheels " +
              std::to_string(event.wheelCount) + " [" + std::to_string(event.wheel1) + ", " +
              std::to_string(event.wheel2) + ", " + std::to_string(event.wheel3) + "] point (" +
              number(event.pointDeltaAxis1) + ", " + number(event.pointDeltaAxis2) + ") fixed (" +
              number(event.fixedPtDeltaAxis1) + ", " + number(event.fixedPtDeltaAxis2) + ") phase " +
              std::to_string(event.scrollPhase) + " momentum " + std::to_string(event.momentumPhase) + "/" +
              std::to_string(event.momentumOptionPhase) + (event.isContinuous ? " continuous" : "");
      break;
  }
  text += " flags " + hex(event.flags);
  text += InteractionEventIdentity::isOwnEvent(event) ? " marked" : " unmarked";
  return text;
}

}  // namespace orvelo
