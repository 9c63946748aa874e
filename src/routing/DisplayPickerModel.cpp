/*
 * Builds the picker's rows and its preselected row from a topology and the stored selection, and
 * maps a picked row back to a selection. The constructor turns each display into at most one row,
 * prepends at most one status row (unavailable or waiting), then picks the selected token from the
 * finished rows.
 */
#include "routing/DisplayPickerModel.h"

#include <algorithm>
#include <unordered_set>

namespace orvelo {

// Duplicate rows report their index too, so preselection can land on a disabled row; unavailable
// and waiting rows give none.
std::optional<std::int64_t> DisplayPickerToken::connectedIndex() const {
  if (const auto* c = as<ConnectedIdentified>()) return c->index;
  if (const auto* c = as<ConnectedUnidentified>()) return c->index;
  if (const auto* c = as<DuplicateDisabled>()) return c->index;
  return std::nullopt;
}

DisplayPickerModel::DisplayPickerModel(const DisplayTopology& topology, const DisplayTargetSelection& selection) {
  const auto& displays = topology.displays();
  // With no displays the model stays empty: no rows, no selected token, not even the waiting row.
  if (displays.empty()) return;
  const bool complete = topology.hasCompleteOutputGeometry();

  std::unordered_set<DisplayIdentity> seen;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    const DisplayInfo& display = displays[i];
    if (display.identity) {
      const DisplayIdentity& u = *display.identity;
      // seen holds every identity met, even one whose display gets no row, so a connected display
      // with an unusable frame is not reported as unavailable.
      const bool repeated = !seen.insert(u).second;
      // An ambiguous frame disables even the first carrier; for a mirror with one usable frame
      // only later carriers are disabled. An identified display without a convertible frame gets
      // no row.
      if (repeated || topology.hasAmbiguousOutputFrame(u)) {
        rows.push_back(DisplayPickerToken::duplicateDisabled(u, index));
      } else if (topology.usableCGEventFrame(display.appKitFrame)) {
        rows.push_back(DisplayPickerToken::connectedIdentified(u, index));
      }
    } else if (complete) {
      // Unidentified displays are listed only when every display has usable geometry.
      rows.push_back(DisplayPickerToken::connectedUnidentified(index));
    }
  }

  if (selection.identity && !seen.contains(*selection.identity)) {
    rows.insert(rows.begin(), DisplayPickerToken::unavailableStored(*selection.identity));
  }

  const auto firstRowAt = [&](std::int64_t index) -> std::optional<DisplayPickerToken> {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.connectedIndex() == index; });
    if (row == rows.end()) return std::nullopt;
    return *row;
  };
  if (selection.identity) {
    // With several carriers this is the first one, whose row may be a disabled duplicate.
    const auto carrier = std::find_if(displays.begin(), displays.end(),
                                      [&](const DisplayInfo& d) { return d.identity == selection.identity; });
    if (carrier == displays.end()) {
      selectedToken = DisplayPickerToken::unavailableStored(*selection.identity);
    } else {
      // Empty when that display got no row, which leads to the waiting row below.
      selectedToken = firstRowAt(carrier - displays.begin());
    }
  } else {
    // An out-of-range stored index falls back to display 0; e.g. index 5 with two displays selects
    // display 0's row.
    selectedToken = firstRowAt(topology.resolvedIndex(selection.compatibilityIndex).value_or(0));
  }

  // Without identity, waiting is shown while geometry is incomplete even if a row matched. The
  // unavailable row always sets a token, so it and the waiting row never both appear.
  if (!selectedToken || (!selection.identity && !complete)) {
    rows.insert(rows.begin(), DisplayPickerToken::waitingForDisplay());
    selectedToken = DisplayPickerToken::waitingForDisplay();
  }
}

std::optional<DisplayTargetSelection> DisplayPickerModel::selection(const DisplayPickerToken& token) const {
  // A token not among the rows gives none; only the two selectable connected cases map, with the
  // row's index as compatibilityIndex.
  if (std::find(rows.begin(), rows.end(), token) == rows.end()) return std::nullopt;
  if (const auto* c = token.as<DisplayPickerToken::ConnectedIdentified>()) {
    return DisplayTargetSelection{c->identity, c->index};
  }
  if (const auto* c = token.as<DisplayPickerToken::ConnectedUnidentified>()) {
    return DisplayTargetSelection{std::nullopt, c->index};
  }
  return std::nullopt;
}

}  // namespace orvelo

std::size_t std::hash<orvelo::DisplayPickerToken>::operator()(const orvelo::DisplayPickerToken& token) const noexcept {
  using T = orvelo::DisplayPickerToken;
  // Seeding with the case number separates equal payloads, e.g. identified and duplicate rows for
  // one identity and index; waiting hashes to 4 alone.
  std::size_t h = token.value().index();
  const auto feed = [&h](std::size_t value) { h = h * 0x100000001B3ULL ^ value; };
  std::visit(
      [&](const auto& c) {
        using Case = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Case, T::ConnectedIdentified> || std::is_same_v<Case, T::DuplicateDisabled>) {
          feed(std::hash<orvelo::DisplayIdentity>{}(c.identity));
          feed(std::hash<std::int64_t>{}(c.index));
        } else if constexpr (std::is_same_v<Case, T::ConnectedUnidentified>) {
          feed(std::hash<std::int64_t>{}(c.index));
        } else if constexpr (std::is_same_v<Case, T::UnavailableStored>) {
          feed(std::hash<orvelo::DisplayIdentity>{}(c.identity));
        }
      },
      token.value());
  return h;
}
