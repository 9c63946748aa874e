// The built-in demonstration recording: the committed file is exactly what the generator writes,
// and it reads back as the touchscreen and session the generator describes.
//
// After changing the generator, write the file anew with
//   ORVELO_WRITE_DEMO_RECORDING=1 build/dev/test_platform_sim --gtest_filter='DemoRecording.*'

#include "support/DemoRecording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/HidRecording.h"

namespace orvelo {
namespace {

const std::filesystem::path kCommitted =
    std::filesystem::path(ORVELO_SOURCE_RESOURCES) / fixtures::kDemoFolder / fixtures::kDemoRecordingFileName;

TEST(DemoRecording, TheCommittedFileIsTheGeneratorsOutput) {
  const std::string generated = fixtures::demoRecording();
  if (const char* write = std::getenv("ORVELO_WRITE_DEMO_RECORDING"); write && std::string(write) == "1") {
    std::ofstream(kCommitted, std::ios::binary | std::ios::trunc) << generated;
  }
  std::ifstream file(kCommitted, std::ios::binary);
  ASSERT_TRUE(file) << kCommitted << " is missing";
  std::ostringstream committed;
  committed << file.rdbuf();
  EXPECT_TRUE(committed.str() == generated)
      << kCommitted << " differs from the generator's output; write it anew (see the top of this file)";
}

TEST(DemoRecording, ReadsBackAsOneUsbTouchscreenWithTheGeneratorsDescriptor) {
  const auto recording = HidRecording::read(kCommitted);
  ASSERT_TRUE(recording) << recording.error().describe();
  ASSERT_EQ(recording->devices.size(), 1u);
  EXPECT_EQ(recording->skippedLines, 0u);
  const auto& device = recording->devices.front();
  EXPECT_EQ(device.descriptor, fixtures::demoTouchscreen().descriptor());
  EXPECT_EQ(std::get<std::string>(device.properties.at("Transport").value), "USB");
}

}  // namespace
}  // namespace orvelo
