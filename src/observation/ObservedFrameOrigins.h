#pragma once
// Where the frames a connection published came from, counted per input origin, with the origin of
// the last frame and of the last frame that carried contacts. The setup wizard reads the latter to
// tell whether the element path is the one delivering touch; diagnostics show the summary line.
//
// Also GestureOutputSubmissions: the scroll and zoom updates a connection's gestures submitted.
// Both are plain values kept in the connection's input observation; every counter saturates.
// JSON (written and read with the input observation snapshot): the property names as keys, absent
// optionals left out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

struct ObservedFrameOrigins {
  enum class Origin {
    elementInterpreter,  // assembled from element values
    descriptorReport,    // decoded from a descriptor input report
    hybridReport,        // assembled from single-slot hybrid reports
    wchDigitizerReport,  // the WCH raw multi-touch report
    wchMouseReport,      // the WCH companion mouse report
    sourceTransition,    // an empty frame published to lift contacts when the input source changed
  };

  std::uint64_t elementFrames = 0;
  std::uint64_t descriptorFrames = 0;
  std::uint64_t hybridFrames = 0;
  std::uint64_t wchDigitizerFrames = 0;
  std::uint64_t wchMouseFrames = 0;
  std::uint64_t transitionFrames = 0;
  std::optional<Origin> lastFrameOrigin;
  // Never a source transition: such frames only lift contacts.
  std::optional<Origin> lastActiveContactOrigin;

  // Counts one frame of `origin`.
  void note(Origin origin, bool hasContacts);

  // "Observed frame origins before gesture output: elements=…, …; last frame=…, last active
  // contact=…".
  std::string summary() const;

  friend bool operator==(const ObservedFrameOrigins&, const ObservedFrameOrigins&) = default;
};

template <>
struct EnumText<ObservedFrameOrigins::Origin> {
  using E = ObservedFrameOrigins::Origin;
  static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
      {E::elementInterpreter, "elementInterpreter"},
      {E::descriptorReport, "descriptorReport"},
      {E::hybridReport, "hybridReport"},
      {E::wchDigitizerReport, "wchDigitizerReport"},
      {E::wchMouseReport, "wchMouseReport"},
      {E::sourceTransition, "sourceTransition"},
  }};
};

struct GestureOutputSubmissions {
  std::uint64_t scrollUpdates = 0;
  std::uint64_t zoomUpdates = 0;

  friend bool operator==(const GestureOutputSubmissions&, const GestureOutputSubmissions&) = default;
};

}  // namespace orvelo
