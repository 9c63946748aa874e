// A raw touch sample takes its masks from the device's report descriptor and its reports from the
// device: both arbitrary. Whatever arrives, a sample never holds more than 256 reports or 32768
// bytes, never keeps a report whose length does not fit its mask or that sets a bit outside it,
// and exports JSON exactly while it is ready and unexpired.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include <nlohmann/json.hpp>

#include "diagnostics/RawTouchSample.h"
#include "foundation/Json.h"
#include "support/FuzzInput.h"

namespace {

using orvelo::RawTouchSample;
using orvelo::RawTouchSampleStatus;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Checks every size, mask and count rule of a sample; it is run after each step. The byte total is
// summed again from the payloads and must equal sample.bytes.
void checkPackets(const RawTouchSample& sample) {
  check(static_cast<std::int64_t>(sample.packets.size()) <= RawTouchSample::kMaxPackets);
  check(sample.bytes <= RawTouchSample::kMaxBytes);
  std::int64_t total = 0;
  for (const auto& packet : sample.packets) {
    const auto found = sample.reportMasks.find(packet.reportID);
    check(found != sample.reportMasks.end());
    const auto& mask = found->second;
    const auto& payload = packet.payload;
    std::size_t start = 0;
    // A payload one byte longer than its mask must start with its nonzero report ID. For example,
    // with mask size 4 and reportID 3, a 5-byte payload needs payload[0] == 3, and its bits are
    // checked from payload[1].
    if (payload.size() == mask.size() + 1) {
      check(packet.reportID != 0 && payload.front() == packet.reportID);
      start = 1;
    } else {
      check(payload.size() == mask.size());
    }
    // A payload byte may set only the bits its mask byte allows.
    for (std::size_t i = 0; i < mask.size(); ++i) check((payload[start + i] & ~mask[i]) == 0);
    check(packet.milliseconds >= 0 && packet.milliseconds < 3000);
    total += static_cast<std::int64_t>(payload.size());
  }
  check(total == sample.bytes);
  // A Ready status must report the same counts as the sample holds and must carry an expiry time.
  if (const auto* ready = std::get_if<RawTouchSampleStatus::Ready>(&sample.status.value)) {
    check(!sample.packets.empty() && sample.expiresAt.has_value());
    check(ready->reportCount == static_cast<std::int64_t>(sample.packets.size()) && ready->byteCount == sample.bytes);
  }
  if (sample.status == RawTouchSampleStatus::empty()) check(sample.packets.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvelo::fuzzing::ByteReader in{std::span<const std::uint8_t>(data, size)};
  const auto descriptor = in.bytes(in.u16() % 2048);
  constexpr double kStart = 500.0;
  auto made = RawTouchSample::make(descriptor, in.u16(), in.u16(), kStart);
  if (!made) return 0;
  RawTouchSample sample = std::move(*made);
  for (const auto& [id, mask] : sample.reportMasks) {
    check(!mask.empty() && static_cast<std::int64_t>(mask.size()) <= RawTouchSample::kMaxPayloadLength);
  }

  double at = kStart;
  while (!in.rest.empty()) {
    const auto op = in.byte();
    const auto selector = in.u16();
    // With the high bit set, the whole 16-bit selector is the ID: 0x8001 gives 32769. Otherwise
    // only the low byte is used: 0x1203 gives 3.
    const std::uint32_t reportID = (selector & 0x8000) != 0 ? selector : (selector & 0xFF);
    const auto report = in.bytes(in.u16() % 600);
    // The step is signed, from -32.768 to +32.767 seconds, so time can also go backwards.
    at += static_cast<std::int16_t>(in.u16()) / 1000.0;
    const bool wasRecording = sample.status.isRecording();
    const auto packetsBefore = sample.packets.size();
    if (op % 8 == 7) {
      sample.finish(at);
    } else {
      sample.observe(reportID, report, at);
    }
    // Once a sample is not recording, neither finish nor observe may add a packet.
    if (!wasRecording) check(sample.packets.size() == packetsBefore);
    checkPackets(sample);
  }
  // The final finish guarantees that the export checks below never see a sample that is still
  // recording.
  sample.finish(at);
  check(!sample.status.isRecording());
  checkPackets(sample);

  // Export is tried at the last time, then 30 and 61 seconds later. It must succeed exactly while
  // the sample is Ready and unexpired.
  for (const double when : {at, at + 30.0, at + 61.0}) {
    const auto exported = sample.json(when);
    const bool exportable = std::holds_alternative<RawTouchSampleStatus::Ready>(sample.status.value) &&
                            when < *sample.expiresAt;
    check(exported.has_value() == exportable);
    if (!exported) continue;
    const auto document = orvelo::json::parse(std::span<const std::uint8_t>(*exported));
    check(document.has_value() && (*document)["reports"].size() == sample.packets.size());
  }
  return 0;
}
