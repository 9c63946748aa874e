/*
 * Converts the action counters to and from JSON: both JSON flavours share one template encoder,
 * and decoding reads every key as required, so the whole decode fails if any one key fails.
 */
#include "gestures/RecognizedTouchActions.h"

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

template <class BasicJson>
void encode(BasicJson& out, const RecognizedTouchActions& actions) {
  // Replacing the output with a fresh object drops anything it held; in the ordered flavour the
  // keys keep the order in which they are written.
  out = BasicJson::object();
  out["primaryTaps"] = actions.primaryTaps;
  out["doubleTapCompletions"] = actions.doubleTapCompletions;
  out["contextMenus"] = actions.contextMenus;
  out["twoFingerSecondaryTaps"] = actions.twoFingerSecondaryTaps;
  out["dragStarts"] = actions.dragStarts;
}

}  // namespace

void to_json(json::OrderedJson& out, const RecognizedTouchActions& actions) { encode(out, actions); }
void to_json(json::Json& out, const RecognizedTouchActions& actions) { encode(out, actions); }

Expected<RecognizedTouchActions, JsonError> json::JsonDecoder<RecognizedTouchActions>::decode(const Json& value) {
  RecognizedTouchActions actions;
  ObjectReader in(value);
  in.required("primaryTaps", actions.primaryTaps)
      .required("doubleTapCompletions", actions.doubleTapCompletions)
      .required("contextMenus", actions.contextMenus)
      .required("twoFingerSecondaryTaps", actions.twoFingerSecondaryTaps)
      .required("dragStarts", actions.dragStarts);
  // Yields the filled counters, or the first error recorded by the reader.
  return in.finish(actions);
}

}  // namespace orvelo
