#pragma once
// The device layer's record of one exclusively captured touchscreen: its device, the element
// parser and its contact-slot map, the name the user sees, framing preferences, the fields fed
// to a shadow framing comparison, the input observation, the report buffer, the display-model
// catalog and the routing token. Built when a touchscreen connects and removed when it goes.
//
// A value whose members that carry state are shared references, so a copy is a snapshot of the
// plain fields only: the entry in the layer's table is the state. The report buffer must outlive
// the device's report callback registration. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation/ModeVerificationStore.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/ElementCookieIndex.h"
#include "connection/InputReportBuffer.h"
#include "decoding/ReportDescriptorInterpreter.h"
#include "observation/InputStreamObservation.h"
#include "observation/ParserComparison.h"
#include "ports/HidDevice.h"
#include "routing/DisplayModelCatalog.h"

namespace orvelo {

struct ConnectedDevice {
  std::shared_ptr<HidDevice> device{};
  std::shared_ptr<ReportDescriptorInterpreter> parser{};
  std::string name{};
  std::vector<ModeVerificationStore::FramingPreference> framingPreferences{};
  bool allowsGuidedElementFraming = false;
  ElementCookieIndex elementsByCookie{};  // contact slots and comparison fields
  std::shared_ptr<InputStreamObservation> inputObservation{};
  std::shared_ptr<InputReportBuffer> capture{};
  std::optional<DisplayModelCatalog> displayModelCatalog{};
  std::optional<DeviceConnectionToken> routingToken{};
  // The parser's input generation when the port last delivered a whole report for it: a reset
  // parser must get every value of the next report, or a resting contact stays unknown.
  std::optional<std::uint64_t> wholeReportGeneration{};
};

}  // namespace orvelo
