#pragma once
// The shared output-display choice: which display, how it was decided and which controller owns
// it. The settings object keeps exactly one and persists it; users replace it as a whole.
//
// JSON: {"selection": {...}, "provenance": "<case>", "owningInstanceKey": {...}}; the owner is
// written only when present and optional when reading.

#include <optional>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/InstanceKey.h"
#include "routing/SelectionProvenance.h"

namespace orvelo {

struct TargetState {
  DisplayTargetSelection selection;
  SelectionProvenance provenance = SelectionProvenance::none;
  // The controller whose choice this is; absent when it belongs to no particular controller.
  std::optional<InstanceKey> owningInstanceKey;

  // The selection with provenance `none` and no owner.
  static TargetState unowned(const DisplayTargetSelection& selection) {
    return TargetState{selection, SelectionProvenance::none, std::nullopt};
  }

  friend bool operator==(const TargetState&, const TargetState&) = default;
};

void to_json(nlohmann::json& json, const TargetState& state);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<TargetState> {
  static Expected<TargetState, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
