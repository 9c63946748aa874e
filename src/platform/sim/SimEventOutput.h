#pragma once
// The event output of tests and the demonstration run: records every posted event and every warp
// in order, keeps a cursor that warps and posted mouse events move, answers the scripted button
// and modifier state, and refuses creation on request so that callers reach their "cannot be
// created" paths. Nothing reaches a real input stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/EventOutput.h"

namespace orvelo {

class SimEventOutput final : public EventOutput {
 public:
  struct Warp {
    Point location;
    // Events posted before this warp (its place in the sequence of posts).
    std::size_t postedBefore = 0;
    friend bool operator==(const Warp&, const Warp&) = default;
  };

  struct PostedIntent {
    DesktopIntent intent;
    // Events posted before this intent (its place in the sequence of posts).
    std::size_t postedBefore = 0;
    friend bool operator==(const PostedIntent&, const PostedIntent&) = default;
  };

  // Everything posted so far, oldest first.
  const std::vector<SynthEvent>& posted() const { return posted_; }
  const std::vector<Warp>& warps() const { return warps_; }
  const std::vector<PostedIntent>& intents() const { return intents_; }
  // Forgets what was posted, warped and intended (the cursor and scripted state stay).
  void clearRecords();
  // Hands each posted event to `transcriber` as it is posted instead of keeping it, and keeps no
  // warps, so a replay of any length runs in flat memory. Empty: keeps them again.
  void setTranscriber(std::function<void(const SynthEvent&)> transcriber) { transcriber_ = std::move(transcriber); }
  // The same for intents: each is handed over as it is posted instead of being kept.
  void setIntentTranscriber(std::function<void(const DesktopIntent&)> transcriber) {
    intentTranscriber_ = std::move(transcriber);
  }

  // Scripted state. The cursor starts at (0, 0), the primary button up, no modifiers held.
  void setCursorPosition(std::optional<Point> position) { cursor_ = position; }
  void setPrimaryButtonDown(std::optional<bool> down) { primaryButtonDown_ = down; }
  void setModifierFlags(EventFlags flags) { modifierFlags_ = flags; }

  // Refuses `count` creation requests after letting the next `allowed` ones through. A new call
  // replaces the previous one.
  void refuseCreations(std::size_t count, std::size_t allowed = 0);
  // Refuses every creation of `type` until clearRefusals().
  void refuseType(SynthEvent::Type type);
  void clearRefusals();
  // Creation requests that reached the output, refused ones included.
  std::size_t creationRequests() const { return creationRequests_; }

  // Records the event; a mouse event (types 1...6) also moves the cursor to its location.
  void post(const SynthEvent& event) override;
  void postIntent(const DesktopIntent& intent) override;
  void warp(Point location) override;
  std::optional<Point> cursorPosition() const override { return cursor_; }
  std::optional<bool> primaryButtonDown() const override { return primaryButtonDown_; }
  EventFlags modifierFlags() const override { return modifierFlags_; }

 protected:
  bool canCreate(SynthEvent::Type type) override;

 private:
  std::vector<SynthEvent> posted_;
  std::vector<Warp> warps_;
  std::vector<PostedIntent> intents_;
  std::function<void(const SynthEvent&)> transcriber_;
  std::function<void(const DesktopIntent&)> intentTranscriber_;
  std::optional<Point> cursor_ = Point{};
  std::optional<bool> primaryButtonDown_ = false;
  EventFlags modifierFlags_ = 0;
  std::size_t creationRequests_ = 0;
  std::size_t refuseFrom_ = 0;
  std::size_t refuseUntil_ = 0;
  std::vector<SynthEvent::Type> refusedTypes_;
};

// Events and intents as the simulation prints them, in the order they were posted: each intent
// (DesktopIntent's describe) comes right after the events posted before it.
std::vector<std::string> describePosts(const SimEventOutput& output);

// A stable one-line text of an event for logs of the simulation: its type and the fields of that
// type, and whether it carries the process marker ("marked" or "unmarked"; never the value).
std::string describe(const SynthEvent& event);

}  // namespace orvelo
