// Catalog documents come from the application's resources or from a download: whatever the
// bytes, building a catalog (or a built-in display-model list) must refuse them or yield a
// catalog whose queries keep their promises, without crashing or running away.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "knowledge/CompatibilityCatalog.h"
#include "routing/DisplayModelCatalog.h"

namespace {

void query(const orvelo::CompatibilityCatalog& catalog, std::int64_t vendorID, std::int64_t productID,
           const std::string& hash) {
  for (const auto& hint : catalog.hints(vendorID, productID, hash)) {
    if (hint.catalogRevision != catalog.revision()) __builtin_trap();
  }
  (void)catalog.hints(vendorID, productID, std::nullopt);
  (void)catalog.hasRequiredParsers();
  for (const bool reuse : {false, true}) {
    const orvelo::CompatibilityResolver::Fingerprint fingerprint{vendorID, productID, hash, 0};
    const auto plans = catalog.shadowPlans(fingerprint, orvelo::CompatibilityCatalog::installedParsers(),
                                           std::nullopt, reuse);
    if (plans.size() > orvelo::CompatibilityCatalog::kMaxShadowPlans) __builtin_trap();
    for (const auto& plan : plans) {
      if (plan.parserID != orvelo::ShadowPlan::kParallelHidInputParser || plan.descriptorHash != hash) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto catalog = orvelo::CompatibilityCatalog::fromData(bytes)) {
    // The identities and digests the seed documents use.
    query(*catalog, 0x1234, 0x5678, std::string(64, 'a'));
    query(*catalog, 1, 2, "0000000000000000000000000000000000000000000000000000000000000001");
    if (const auto& models = catalog->displayModelCatalog()) {
      for (const auto& [key, records] : models->records()) {
        if (records.empty()) __builtin_trap();
        for (const auto& record : records) {
          if (!record.isValidForSignedCatalog()) __builtin_trap();
        }
      }
    }
  }
  if (const auto models = orvelo::DisplayModelCatalog::fromBuiltInList(bytes)) {
    for (const auto& [key, records] : models->records()) {
      if (records.empty()) __builtin_trap();
      for (const auto& record : records) {
        if (!orvelo::DisplayModelCatalog::isHTTPSResource(record.source)) __builtin_trap();
      }
    }
  }
  return 0;
}
