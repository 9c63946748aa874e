// Raw reports of the WCH touch controller and of its companion mouse interface arrive straight
// from the device; both fixed-format decoders must reject anything malformed without misbehaving,
// and every frame they accept must be a well-formed frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "decoding/WCHInputSourcePolicy.h"
#include "decoding/WCHMouseFallback.h"
#include "decoding/WCHRawTouchReport.h"

namespace {

void checkFrame(const orvelo::TouchFrame& frame, std::size_t maxContacts) {
  if (frame.size() > maxContacts) __builtin_trap();
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const auto& point = frame[i];
    if (!point.tipSwitch || point.x > 32767 || point.y > 32767) __builtin_trap();
    if (i > 0 && frame[i - 1].contactID >= point.contactID) __builtin_trap();  // sorted, no id twice
  }
}

// Checks the result's invariants and returns its frame for the arbitration, or nothing.
const orvelo::TouchFrame* check(const orvelo::WCHRawTouchReport::Result& result, std::size_t maxContacts) {
  if (const auto* failure = std::get_if<orvelo::WCHRawTouchReport::Failure>(&result)) {
    if (failure->reason.empty()) __builtin_trap();
    return nullptr;
  }
  if (const auto* contacts = std::get_if<orvelo::WCHRawTouchReport::Contacts>(&result)) {
    checkFrame(contacts->frame, maxContacts);
    return &contacts->frame;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  orvelo::WCHInputSourcePolicy policy(size > 0 && (data[0] & 0x02) != 0);

  const auto raw = orvelo::WCHRawTouchReport::decode(13, bytes);
  const auto mouse = orvelo::WCHMouseFallback::decode(7, bytes);
  if (const auto* frame = check(mouse, 1)) {
    for (const auto& out : policy.mouse(*frame)) checkFrame(out, 1);
  }
  if (const auto* frame = check(raw, 10)) {
    for (const auto& out : policy.digitizer(*frame)) checkFrame(out, 10);
  }

  // A report that carries another ID is never for these decoders.
  if (!std::holds_alternative<orvelo::WCHRawTouchReport::NotApplicable>(orvelo::WCHRawTouchReport::decode(7, bytes)) ||
      !std::holds_alternative<orvelo::WCHRawTouchReport::NotApplicable>(orvelo::WCHMouseFallback::decode(13, bytes))) {
    __builtin_trap();
  }
  return 0;
}
