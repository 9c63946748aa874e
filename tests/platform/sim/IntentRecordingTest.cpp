// The recording of the gestures that mean desktop intents (replayed by tests/programs/
// orvelo-driver-run): the committed file is exactly what the generator writes.
//
// After changing the generator, write the file anew with
//   ORVELO_WRITE_INTENT_RECORDING=1 build/dev/tests/test_platform_sim --gtest_filter='IntentRecording.*'

#include "support/IntentRecording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/HidRecording.h"

namespace orvelo {
namespace {

const std::filesystem::path kCommittedIntents = std::filesystem::path(ORVELO_TEST_DATA) / fixtures::kIntentRecordingFileName;

TEST(IntentRecording, TheCommittedFileIsTheGeneratorsOutputAndReadsBack) {
  const std::string generated = fixtures::intentRecording();
  if (const char* write = std::getenv("ORVELO_WRITE_INTENT_RECORDING"); write && std::string(write) == "1") {
    std::ofstream(kCommittedIntents, std::ios::binary | std::ios::trunc) << generated;
  }
  std::ifstream file(kCommittedIntents, std::ios::binary);
  ASSERT_TRUE(file) << kCommittedIntents << " is missing";
  std::ostringstream committed;
  committed << file.rdbuf();
  EXPECT_TRUE(committed.str() == generated)
      << kCommittedIntents << " differs from the generator's output; write it anew (see the top of this file)";

  const auto recording = HidRecording::read(kCommittedIntents);
  ASSERT_TRUE(recording) << recording.error().describe();
  ASSERT_EQ(recording->devices.size(), 1u);
  EXPECT_EQ(recording->devices.front().descriptor, fixtures::intentTouchscreen().descriptor());
}

}  // namespace
}  // namespace orvelo
