// Report descriptors and feature reports come from the device; profile and learned bytes from
// files. The input is read as, in order:
//   descriptor (two length bytes, little-endian, then the bytes),
//   read-back (one length byte, then the bytes; length 255 means the report cannot be read),
//   preferred and learned candidates (one flag byte, then for each present one: source, report
//   ID, payload length, payload),
//   one field patch (value, bit offset, bit width, minimum, maximum, payload length: two bytes
//   each, signed, scaled by a shift byte) over the read-back payload,
//   a device answer (status byte, claimed length byte, buffer size: two bytes),
//   and the rest as element facts of 10 bytes each.
// Plans must only ever rewrite the read report with a same-length, different report of their own
// candidate; a patch must leave every bit outside its field alone; capabilities must be one per
// report in range, ascending; a read must never return more than its buffer holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "activation/ActivationCandidate.h"
#include "activation/FeatureFieldPatch.h"
#include "activation/FeatureModePlan.h"
#include "activation/FeatureReportProbe.h"
#include "decoding/HIDFeatureLayout.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimHidSystem.h"
#include "support/FuzzInput.h"

namespace {

using namespace orvelo;
using Bytes = std::vector<std::uint8_t>;

using Reader = fuzzing::ByteReader;

ActivationCandidate::Source sourceOf(std::uint8_t b) {
  const auto all = allCases<ActivationCandidate::Source>();
  return all[b % all.size()];
}

std::optional<ActivationCandidate> candidate(Reader& in, bool present) {
  if (!present) return std::nullopt;
  const auto source = sourceOf(in.byte());
  const std::uint8_t id = in.byte();
  const auto payload = in.bytes(in.byte() % 16);
  return ActivationCandidate{id, Bytes(payload.begin(), payload.end()), source};
}

void checkPlans(std::span<const HIDFeatureLayout::Report> reports, const std::optional<Bytes>& readBack,
                const std::optional<ActivationCandidate>& preferred, const std::optional<ActivationCandidate>& learned) {
  const auto plans = FeatureModePlan::candidates(reports, preferred, learned, [&](std::uint8_t) { return readBack; });
  if (plans.size() > 2) __builtin_trap();
  for (const auto& plan : plans) {
    if (!readBack || plan.originalWireReport != *readBack) __builtin_trap();
    if (plan.updatedWireReport.size() != plan.originalWireReport.size()) __builtin_trap();
    if (plan.updatedWireReport == plan.originalWireReport) __builtin_trap();
    Bytes wire;
    if (plan.candidate.reportID != 0) wire.push_back(plan.candidate.reportID);
    wire.insert(wire.end(), plan.candidate.payload.begin(), plan.candidate.payload.end());
    if (wire != plan.updatedWireReport) __builtin_trap();
    if (!plan.candidate.isExactDeviceCandidate() && plan.candidate.source != ActivationCandidate::Source::descriptorField) {
      __builtin_trap();
    }
    (void)plan.canStartWithoutObservedTouch(true);
    (void)plan.canWaitForNaturalTouch(0, true);
  }
  if (learned) (void)FeatureModePlan::canConsiderLegacyCandidate(*learned, reports);
}

void checkPatch(Reader& in, std::span<const std::uint8_t> snapshot) {
  const std::int64_t value = in.wide();
  const FeatureFieldPatch::Field field{in.wide(), in.wide(), in.wide(), in.wide()};
  const std::int64_t payloadLength = in.byte() % 2 == 0 ? static_cast<std::int64_t>(snapshot.size()) : in.wide();
  const auto patched = FeatureFieldPatch::apply(value, field, payloadLength, snapshot);
  if (!patched) return;
  if (patched->size() != snapshot.size()) __builtin_trap();
  for (std::size_t bit = 0; bit < 8 * snapshot.size(); ++bit) {
    const auto position = static_cast<std::int64_t>(bit);
    const bool inField = position >= field.bitOffset && position < field.bitOffset + field.bitWidth;
    const bool before = (snapshot[bit / 8] >> (bit % 8)) & 1;
    const bool after = ((*patched)[bit / 8] >> (bit % 8)) & 1;
    const bool expected = inField ? ((value >> (position - field.bitOffset)) & 1) != 0 : before;
    if (after != expected) __builtin_trap();
  }
}

void checkCapabilities(const std::vector<FeatureReportProbe::ReportCapability>& capabilities,
                       const std::set<int>& readable) {
  int previous = -1;
  for (const auto& c : capabilities) {
    if (c.reportID <= previous || c.reportID > 255 || c.payloadByteLength < 1) __builtin_trap();
    if (c.couldRead != readable.contains(c.reportID)) __builtin_trap();
    if (c.usagePage.has_value() != c.usage.has_value()) __builtin_trap();
    previous = c.reportID;
  }
}

void checkDevice(std::span<const std::uint8_t> descriptor, const std::optional<Bytes>& readBack, Reader& in,
                 std::uint8_t reportID) {
  const std::uint8_t statusByte = in.byte();
  const std::uint8_t claimed = in.byte();
  const std::uint16_t bufferSize = in.u16();

  auto clock = std::make_shared<FakeClock>();
  auto queue = std::make_shared<ManualMainQueue>(clock);
  SimHidSystem system(queue, clock);
  SimHidDevice::Script script{.descriptor = Bytes(descriptor.begin(), descriptor.end())};
  script.properties["MaxFeatureReportSize"] = HidProperty{static_cast<std::int64_t>(bufferSize) - 1};
  SimHidDevice::FeatureAnswer answer;
  answer.status = statusByte % 4 == 0 ? HidStatus::error : HidStatus::success;
  if (readBack) answer.bytes = *readBack;
  if (statusByte % 3 == 0) answer.claimedLength = claimed;
  script.featureAnswers[reportID] = answer;
  auto device = system.plug(std::move(script));
  queue->runUntilIdle();

  const auto buffer = FeatureReportProbe::readBufferLength(*device);
  if (const auto read = FeatureReportProbe::readReport(*device, reportID)) {
    if (!buffer || read->empty() || read->size() > *buffer) __builtin_trap();
  }
  std::set<int> readable;
  for (const auto& info : FeatureReportProbe::probe(*device, *clock).reports) {
    if (info.currentValue.empty() || !readable.insert(info.reportID).second) __builtin_trap();
  }
  checkCapabilities(FeatureReportProbe::capabilities(*device, readable), readable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const auto descriptor = in.bytes(in.u16());
  const std::uint8_t readLength = in.byte();
  std::optional<Bytes> readBack;
  if (readLength != 255) {
    const auto bytes = in.bytes(readLength);
    readBack = Bytes(bytes.begin(), bytes.end());
  }
  const std::uint8_t flags = in.byte();
  const auto preferred = candidate(in, flags & 1);
  const auto learned = candidate(in, flags & 2);

  const auto reports = HIDFeatureLayout::parse(descriptor, HIDFeatureLayout::kFeatureTag);
  if (reports) checkPlans(*reports, readBack, preferred, learned);

  const Bytes snapshot = readBack.value_or(Bytes{});
  checkPatch(in, snapshot);

  const std::uint8_t deviceReportID = readBack && !readBack->empty() ? readBack->front() : 0;
  checkDevice(descriptor, readBack, in, deviceReportID);

  std::vector<FeatureReportProbe::FeatureElementFact> facts;
  while (in.rest.size() >= 10) {
    using Type = FeatureReportProbe::FeatureElementFact::ReportType;
    const auto id = static_cast<std::int16_t>(in.u16());
    const std::uint8_t kind = in.byte();
    const Type type = kind % 8 == 0 ? Type::input : kind % 8 == 1 ? Type::output : Type::feature;
    facts.push_back({id, type, in.wide(), in.wide(), (kind & 0x10) != 0 ? 0x0Du : 0xFF00u, in.byte()});
  }
  std::set<int> readable{0, 3, 67};
  checkCapabilities(FeatureReportProbe::aggregateCapabilities(facts, readable), readable);
  return 0;
}
