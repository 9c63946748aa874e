// Descriptors written to make classification slow: a report of tens of thousands of one-bit fields
// with distinct usages. Every real touchscreen declares a few dozen fields, so these are refused;
// what matters is that they are refused in time proportional to their size.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <vector>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/LayoutAssessment.h"
#include "support/HidDescriptorBuilder.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Layout = DescriptorTouchReport::LayoutAssessment::Report::Layout;

constexpr std::uint32_t kWideItems = 7;  // 7 × 4096 one-bit fields: the most that fit one report beside two fingers

// `kWideItems` items of 4096 one-bit Digitizer fields, each usage unknown to the decoders and
// none repeated, so that no cheap rule refuses them before the usage checks.
void appendDistinctOneBitFields(HidDescriptorBuilder& b) {
  b.usagePage(hid::kPageDigitizer).logical(0, 1).bits(1, 4096);
  for (std::uint32_t item = 0; item < kWideItems; ++item) {
    const std::uint32_t first = 0x1000 * (item + 1);
    b.usageMinimum(first).usageMaximum(first + 4095).input(hid::kDataVariable);
  }
}

// Report 1: two good fingers, then the wide fields report-wide. Report 2: the wide fields inside
// the first of two fingers.
Bytes hostileDescriptor() {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication);
  b.reportId(1);
  fixtures::appendFinger(b, {});
  fixtures::appendFinger(b, {});
  appendDistinctOneBitFields(b);
  b.reportId(2);
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageFinger).collection(hid::kLogical);
  b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  b.usage(hid::kUsageContactIdentifier).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).usage(hid::kUsageY).logical(0, 4095).bits(16, 2);
  b.input(hid::kDataVariable);
  appendDistinctOneBitFields(b);
  b.endCollection();
  fixtures::appendFinger(b, {});
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageContactCount).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
  return b.bytes();
}

// CPU time of this thread: unlike the wall clock it does not grow while a loaded machine runs
// other work, so a budget can be generous for sanitizer builds and still catch a pairwise scan.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TEST(HostileDescriptor, ManyDistinctFieldsAreRefusedInLinearTime) {
  const Bytes descriptor = hostileDescriptor();
  ASSERT_LT(descriptor.size(), 400u);

  const double start = threadSeconds();
  const auto assessment = DescriptorTouchReport::assessInputLayout(descriptor, std::nullopt, std::nullopt);
  const double elapsed = threadSeconds() - start;

  ASSERT_EQ(assessment.reports.size(), 2u);
  for (const auto& report : assessment.reports) EXPECT_EQ(report.layout, Layout::unsupported) << int(report.reportID);
  // Linear work takes about a second of CPU in an unoptimised sanitizer build (milliseconds when
  // optimised); comparing every pair of 28,672 fields took twenty.
  EXPECT_LT(elapsed, 5.0) << "classification is no longer linear in the number of fields";
}

}  // namespace
}  // namespace orvelo
