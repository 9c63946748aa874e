#pragma once
// The value copy of one connection's input observation. So far the route state it carries and the
// counters that mode trials read; the snapshot's other properties join it with the observation
// itself.

#include <cstdint>
#include <map>

#include "decoding/DescriptorRouteState.h"
#include "foundation/Uuid.h"

namespace orvelo {

struct InputObservationSnapshot {
  using DescriptorRouteState = orvelo::DescriptorRouteState;

  Uuid inputEpoch;                      // the connection's current input epoch
  std::uint64_t staleInputRejected = 0;  // reports rejected as older than the epoch
  bool independentTouchVerified = false;  // two independent contacts proven in this epoch
  std::uint64_t valueCallbacks = 0;       // element-value callbacks
  std::map<std::uint32_t, std::uint64_t> reports;  // input report callbacks per report ID
  std::uint64_t frames = 0;                         // decoded frames
  std::int64_t maximumObservedContacts = 0;         // most simultaneous contacts seen
};

}  // namespace orvelo
