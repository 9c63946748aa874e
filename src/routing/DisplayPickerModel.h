#pragma once
// The rows of the settings panel's display picker, built from a topology and the stored choice,
// and the way back from a picked row to a selection. Rows that cannot be chosen are still shown
// so the user sees why (a duplicate identity, a stored display that is not connected, no usable
// display yet).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "routing/DisplayIdentity.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class DisplayPickerToken {
 public:
  // A connected display with a unique identity and a usable frame; selectable.
  struct ConnectedIdentified {
    DisplayIdentity identity;
    std::int64_t index;
    friend bool operator==(const ConnectedIdentified&, const ConnectedIdentified&) = default;
  };
  // A connected display without identity; selectable.
  struct ConnectedUnidentified {
    std::int64_t index;
    friend bool operator==(const ConnectedUnidentified&, const ConnectedUnidentified&) = default;
  };
  // A display whose identity was already listed or sits on an ambiguous frame; not selectable.
  struct DuplicateDisabled {
    DisplayIdentity identity;
    std::int64_t index;
    friend bool operator==(const DuplicateDisabled&, const DuplicateDisabled&) = default;
  };
  // The stored choice's display is not connected; not selectable.
  struct UnavailableStored {
    DisplayIdentity identity;
    friend bool operator==(const UnavailableStored&, const UnavailableStored&) = default;
  };
  // No usable choice yet; not selectable.
  struct WaitingForDisplay {
    friend bool operator==(const WaitingForDisplay&, const WaitingForDisplay&) = default;
  };
  using Value =
      std::variant<ConnectedIdentified, ConnectedUnidentified, DuplicateDisabled, UnavailableStored, WaitingForDisplay>;

  explicit DisplayPickerToken(Value value) : value_(std::move(value)) {}
  static DisplayPickerToken connectedIdentified(DisplayIdentity identity, std::int64_t index) {
    return DisplayPickerToken(ConnectedIdentified{std::move(identity), index});
  }
  static DisplayPickerToken connectedUnidentified(std::int64_t index) {
    return DisplayPickerToken(ConnectedUnidentified{index});
  }
  static DisplayPickerToken duplicateDisabled(DisplayIdentity identity, std::int64_t index) {
    return DisplayPickerToken(DuplicateDisabled{std::move(identity), index});
  }
  static DisplayPickerToken unavailableStored(DisplayIdentity identity) {
    return DisplayPickerToken(UnavailableStored{std::move(identity)});
  }
  static DisplayPickerToken waitingForDisplay() { return DisplayPickerToken(WaitingForDisplay{}); }

  const Value& value() const { return value_; }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }
  // The display index of a connected row (identified, unidentified or duplicate).
  std::optional<std::int64_t> connectedIndex() const;

  friend bool operator==(const DisplayPickerToken&, const DisplayPickerToken&) = default;

 private:
  Value value_;
};

struct DisplayPickerModel {
  std::vector<DisplayPickerToken> rows;
  std::optional<DisplayPickerToken> selectedToken;

  DisplayPickerModel(const DisplayTopology& topology, const DisplayTargetSelection& selection);

  // The selection a picked row stands for; none for a row that is not listed or not selectable.
  std::optional<DisplayTargetSelection> selection(const DisplayPickerToken& token) const;

  friend bool operator==(const DisplayPickerModel&, const DisplayPickerModel&) = default;
};

}  // namespace orvelo

// Feeds the case number (0...4 in declaration order), then the associated values in order.
template <>
struct std::hash<orvelo::DisplayPickerToken> {
  std::size_t operator()(const orvelo::DisplayPickerToken& token) const noexcept;
};
