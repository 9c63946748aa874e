// Report descriptors and input reports come from the device. The input is split into a
// descriptor (its length in the first two bytes) and a run of reports (each one length byte,
// then its bytes): the tree must be whole and consistent or an error, and the changed values of
// any report must name elements of the tree and fit their fields.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/HIDElementTree.h"
#include "decoding/HIDReportValues.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  if (input.size() < 2) return 0;
  const std::size_t length = std::min<std::size_t>(input[0] | (input[1] << 8), input.size() - 2);
  const auto descriptor = input.subspan(2, length);
  input = input.subspan(2 + length);

  const auto tree = orvelo::HIDElementTree::fromDescriptor(descriptor);
  if (!tree) {
    if (tree.error().offset > descriptor.size()) __builtin_trap();
    return 0;
  }
  const auto& elements = tree->elements();
  if (elements.size() > orvelo::HIDElementTree::kMaxElements) __builtin_trap();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& e = elements[i];
    if (e.cookie != i + 1 || e.parentCookie >= e.cookie) __builtin_trap();
    if (e.parentCookie != 0 && elements[e.parentCookie - 1].type != orvelo::HidElementType::collection) __builtin_trap();
    if (e.type == orvelo::HidElementType::collection) continue;
    if (e.reportSize < 1 || e.reportSize > 32 || e.reportCount < 1 || e.reportID > 255) __builtin_trap();
    const auto kind = orvelo::isInputElementType(e.type) ? orvelo::HidReportType::input
                      : e.type == orvelo::HidElementType::output ? orvelo::HidReportType::output
                                                                 : orvelo::HidReportType::feature;
    const std::uint64_t end = std::uint64_t{e.bitOffset} + std::uint64_t{e.reportSize} * e.reportCount;
    if ((end + 7) / 8 + (tree->numberedReports() ? 1 : 0) > tree->maxReportLength(kind)) __builtin_trap();
  }

  orvelo::HIDReportValues values(elements);
  while (!input.empty()) {
    const std::size_t reportLength = std::min<std::size_t>(input[0], input.size() - 1);
    for (const auto& value : values.read(input.subspan(1, reportLength))) {
      if (value.elementIndex >= elements.size()) __builtin_trap();
      const auto& e = elements[value.elementIndex];
      if (!orvelo::isInputElementType(e.type) || e.isConstant) __builtin_trap();
      const std::int64_t span = std::int64_t{1} << e.reportSize;
      if (value.value >= span || value.value < -span / 2) __builtin_trap();
    }
    input = input.subspan(1 + reportLength);
  }
  return 0;
}
