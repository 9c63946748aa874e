#pragma once
// The validated compatibility catalog: evidence-graded knowledge about touch controllers and the
// display models they are built into (sources, evidence items, models with declared touch
// capabilities, controllers by USB vendor and product ID with reviewed report descriptors and
// shadow parser plans, and associations tying controllers to models).
//
// A catalog is built only from a document in which every identifier is well formed and every
// cross-reference resolves to an item of the right kind, so the queries below never meet a
// dangling reference. A document that breaks any rule is refused whole. No rows live in code:
// the built-in catalog is the resource "Compatibility/catalog.json", and a signed replacement
// goes through the same validation.
//
// Immutable after construction; copies share the decoded document. Any thread may read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "decoding/ShadowPlan.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "knowledge/CompatibilityHint.h"
#include "knowledge/CompatibilityResolver.h"
#include "routing/DisplayModelCatalog.h"

namespace orvelo {

class CompatibilityCatalog {
 public:
  using CatalogError = orvelo::CatalogError;
  using ShadowPlan = orvelo::ShadowPlan;
  using Source = CompatibilityHint::Source;
  using Evidence = CompatibilityHint::Evidence;
  using Declaration = CompatibilityHint::Declaration;

  // Why bytes did not become a catalog: a rule of the catalog was broken (invalidCatalog, with
  // no detail), or the bytes are not JSON of the document's structure (the decoder's error,
  // naming the key path).
  using LoadError = std::variant<CatalogError, JsonError>;

  static constexpr std::size_t kMaxDocumentBytes = 0x40000;
  // At most this many plans come back from one shadowPlans query.
  static constexpr std::size_t kMaxShadowPlans = 8;

  // Validates and builds a catalog from a document's bytes; the size is checked before decoding.
  static Expected<CompatibilityCatalog, LoadError> fromData(std::span<const std::uint8_t> bytes);

  // The built-in catalog ("catalog.json" in the built-in "Compatibility" folder), computed once
  // on first use (thread-safe) and kept for the life of the process; absent when the resource is
  // missing, unreadable or invalid.
  static const std::optional<CompatibilityCatalog>& bundled();
  // The same load from an explicit "Compatibility" folder, without caching.
  static std::optional<CompatibilityCatalog> loadBuiltIn(const std::filesystem::path& compatibilityFolder);

  // The parsers this system provides: "parallel-hid-input" at version 1.
  static const CompatibilityResolver::InstalledParsers& installedParsers();

  std::int64_t revision() const;

  // Built strictly from the document's "displayModels"; absent when the document has none.
  const std::optional<DisplayModelCatalog>& displayModelCatalog() const { return displayModelCatalog_; }

  // One hint per controller with this vendor and product ID, in catalog order. Descriptor-review
  // evidence appears only when `descriptorHash` (either case) matches a reviewed descriptor or a
  // shadow plan of that controller.
  std::vector<CompatibilityHint> hints(std::int64_t vendorID, std::int64_t productID,
                                       std::optional<std::string_view> descriptorHash) const;

  // True when every plan names a parser installedParsers() holds at its minimum version or
  // higher. A catalog without plans has it.
  bool hasRequiredParsers() const;

  // The plans that fit `fingerprint`, in the order they should be used, at most
  // kMaxShadowPlans. With `allowDescriptorReuse`, plans reviewed for other controllers with the
  // same descriptor may fill report IDs the controller's own plans leave free; then only
  // "parallel-hid-input" plans, one per report ID, are returned.
  std::vector<ShadowPlan> shadowPlans(const CompatibilityResolver::Fingerprint& fingerprint,
                                      const CompatibilityResolver::InstalledParsers& installedParsers,
                                      std::optional<std::uint8_t> reportID, bool allowDescriptorReuse) const;

  struct Document;  // the decoded document; defined in the implementation only

 private:
  CompatibilityCatalog(std::shared_ptr<const Document> document, std::optional<DisplayModelCatalog> displayModels)
      : document_(std::move(document)), displayModelCatalog_(std::move(displayModels)) {}

  std::vector<ShadowPlan> eligiblePlans(const std::vector<ShadowPlan>& plans,
                                        const CompatibilityResolver::Fingerprint& fingerprint,
                                        const CompatibilityResolver::InstalledParsers& installedParsers,
                                        std::optional<std::uint8_t> reportID) const;

  std::shared_ptr<const Document> document_;
  std::optional<DisplayModelCatalog> displayModelCatalog_;
};

// "invalidCatalog", or the decoder's message with its key path.
std::string describe(const CompatibilityCatalog::LoadError& error);

}  // namespace orvelo
