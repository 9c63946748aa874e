// Profile documents come from any file a user drops into the profile folder: decoding, the text
// syntaxes, matching and re-encoding must survive arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "knowledge/DeviceProfileStore.h"
#include "knowledge/DeviceProfileV2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  const auto profile = DeviceProfileV2::decode(std::span<const std::uint8_t>(data, size));
  if (!profile) {
    (void)profile.error().text();
    return 0;
  }

  const DeviceProfileStore::MatchContext context{
      "87df6efb4b401cb20bea0dba6823e44f65181d943b4216f521a33f276a30f186", 0x0D, 0x04};
  for (const auto& matcher : profile->matchers) {
    (void)matcher.vendorID();
    (void)matcher.productID();
    (void)DeviceProfileStore::matches(matcher, matcher.vendorID(), matcher.productID().value_or(0), context);
    (void)DeviceProfileStore::matches(matcher, 0x27C0, 0x0859, {});
  }
  if (profile->quirks && profile->quirks->featureReportActivation) {
    for (const auto& entry : *profile->quirks->featureReportActivation) {
      (void)DeviceProfileV2::Quirks::ActivationReport::parsePayload(entry.bytes);
      (void)entry.byteArray();
      (void)entry.matchesDescriptor(context.descriptorHash);
      (void)entry.recoveryBaseline(static_cast<std::uint8_t>(entry.reportID), context.descriptorHash);
    }
  }

  // What is written must read back as the same profile.
  const nlohmann::json encoded = *profile;
  const auto again = DeviceProfileV2::decode(encoded.dump());
  if (!again || !(*again == *profile)) __builtin_trap();
  return 0;
}
