#pragma once
// Counters of the kinds of action the recognizer has produced for one connection. The input
// observation counts them (once per published event) and the record travels in the connection
// snapshot and in diagnostics. Counters saturate at the largest value.
//
//   primaryTaps             tap, and objectClick with count 1
//   doubleTapCompletions    doubleTap, and objectClick with count 2
//   contextMenus            contextMenu
//   twoFingerSecondaryTaps  twoFingerTap
//   dragStarts              dragBegan, selectionDragBegan, threeFingerDragBegan
//
// JSON: an object with exactly these five keys, in this order, each an unsigned integer; all five
// are required when decoding.

#include <cstdint>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

struct RecognizedTouchActions {
  std::uint64_t primaryTaps = 0;
  std::uint64_t doubleTapCompletions = 0;
  std::uint64_t contextMenus = 0;
  std::uint64_t twoFingerSecondaryTaps = 0;
  std::uint64_t dragStarts = 0;

  friend bool operator==(const RecognizedTouchActions&, const RecognizedTouchActions&) = default;
};

void to_json(json::OrderedJson& out, const RecognizedTouchActions& actions);
void to_json(json::Json& out, const RecognizedTouchActions& actions);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<RecognizedTouchActions> {
  static Expected<RecognizedTouchActions, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
