// One display's catalog evidence, and the environment's JSON form.

#include "diagnostics/SupportEnvironment.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/JsonCoding.h"
#include "routing/DisplayInfo.h"
#include "routing/DisplayTopology.h"

namespace orvelo {
namespace {

using Display = SupportPackageEnvironment::Display;
using TouchSpecification = DisplayModelCatalog::TouchSpecification;

// Joins the record's brand and model with one space, so brand "B" and model "M1" give "B M1"; both
// the matched model and the name hint use this form.
std::string brandAndModel(const DisplayModelCatalog::Record& record) { return record.brand + " " + record.model; }

// The documented list as the package lists it: whenever it tells more than one plain data sheet
// would (several sheets, an unsettled variant, a sheet whose other records left the maximum
// open), and otherwise only as the sole evidence of a display no record matched.
std::optional<std::vector<TouchSpecification>> keptSpecifications(const std::vector<TouchSpecification>& documented,
                                                                   bool hasMatchedRecord) {
  // Any of three things makes the list worth keeping whatever matched: two or more sheets, a sheet
  // whose variant identity is unconfirmed, or a sheet that lists maxima while also marking an
  // unspecified one. An empty list meets none of them.
  const bool tellsMore =
      documented.size() >= 2 ||
      std::any_of(documented.begin(), documented.end(), [](const TouchSpecification& s) {
        return s.variantIdentityUnconfirmed || (s.includesUnspecifiedMaximum && !s.maximumContactCounts.empty());
      });
  if (tellsMore) return documented;
  // A single plain sheet is kept only when no record matched, since it is then the display's only
  // evidence; with a matched record the record already carries it.
  if (!hasMatchedRecord && !documented.empty()) return documented;
  // E.g. one confirmed sheet with maxima {10} and a matched record gives nullopt; an empty list
  // gives nullopt whether or not a record matched.
  return std::nullopt;
}

}  // namespace

Display Display::make(const DisplayInfo& info, const DisplayModelCatalog* catalog) {
  Display display;
  const auto& key = info.modelKey;
  const std::string_view name = info.systemName;

  // The frame check, model codes, rotation and built-in flag come from `info` alone, so they are
  // filled even without a catalog.
  display.hasUsableDisplayFrame = DisplayTopology::isUsableOutputFrame(info.appKitFrame);
  if (key) {
    display.manufacturerCode = key->manufacturer;
    display.productCode = key->product;
  }
  display.rotationDegrees = info.rotationDegrees;
  display.isBuiltin = info.isBuiltin;
  if (!catalog) return display;

  // The variant the name picks under a key shared by several variants narrows the catalog for
  // matching; the name lookups below still search the whole catalog.
  const auto variantCatalog = catalog->catalogForNamedVariant(key, name);
  // Matching and the variant check below use this narrowed catalog when the name picked a variant,
  // and the whole catalog otherwise.
  const DisplayModelCatalog& effective = variantCatalog ? *variantCatalog : *catalog;
  // Without a model key nothing is matched, and every match-dependent field stays absent.
  const auto matched = key ? effective.match(*key) : std::nullopt;
  if (matched) display.catalogModel = brandAndModel(*matched);

  // `isBuiltin` is optional, so `!= true` also lets through a display whose built-in state is
  // unknown; only a display known to be built in gets no hint.
  if (!matched && info.isBuiltin != true) {
    // The hint's basis records whether the name was a maker's model number or a documented model
    // name.
    if (const auto named = catalog->namedTouchscreenModel(key, name, std::nullopt)) {
      display.catalogModelHint = ModelHint{brandAndModel(named->record), named->matchedManufacturerNumber
                                                                            ? ModelHint::Basis::manufacturerNumber
                                                                            : ModelHint::Basis::displayName};
    }
  }

  // Asked even when a record matched, so non-touch evidence can sit next to a matched model.
  display.catalogNonTouchEvidence = catalog->nonTouchEvidence(key, name);
  if (matched) {
    display.catalogEDIDSource = matched->source;
    // The link is kept only for a record marked a touchscreen whose data sheet is an HTTPS
    // resource; any other sheet leaves the field absent.
    if (matched->touchscreen == true && matched->touchSpecification &&
        DisplayModelCatalog::isHTTPSResource(*matched->touchSpecification)) {
      display.catalogTouchSpecification = matched->touchSpecification;
    }
  }

  const auto documented = catalog->documentedSpecifications(key, name);
  const bool anyUnconfirmed = std::any_of(documented.begin(), documented.end(),
                                          [](const TouchSpecification& s) { return s.variantIdentityUnconfirmed; });
  // One unconfirmed sheet is enough to set the flag. Otherwise the narrowed catalog is asked only
  // when a record matched under a key; without a match the field stays absent instead of false.
  if (anyUnconfirmed) {
    display.catalogVariantIdentityUnconfirmed = true;
  } else if (matched && key) {
    display.catalogVariantIdentityUnconfirmed = effective.variantIdentityUnconfirmed(*key);
  }

  // Set only to true, and only when sheets exist and came through the name: either the name picked
  // a variant, or no record matched the key. Otherwise the key is left out of the JSON.
  if ((variantCatalog || !matched) && !documented.empty()) display.touchSpecificationMatchedByName = true;
  display.catalogTouchSpecifications = keptSpecifications(documented, matched.has_value());

  display.manufacturerDeclaredMaximumContacts = DisplayModelCatalog::documentedMaximum(documented);
  std::set<std::int64_t> counts;
  // The set drops repeated maxima and sorts them, e.g. sheets {10} and {10, 20} give {10, 20}, so
  // the variant list is set; sheets {10} and {10} give {10}, so it stays absent.
  for (const auto& sheet : documented) counts.insert(sheet.maximumContactCounts.begin(), sheet.maximumContactCounts.end());
  if (counts.size() >= 2) display.manufacturerVariantMaximumContacts = std::vector<std::int64_t>(counts.begin(), counts.end());
  return display;
}

using json::putOptional;

// Only the display number can be missing; the rotation and both flags are always written, false
// and 0 included.
void to_json(json::Json& out, const SupportPackageEnvironment::Binding& binding) {
  out = json::Json::object();
  putOptional(out, "displayNumber", binding.displayNumber);
  out["touchRotation"] = binding.touchRotation;
  out["savedCalibration"] = binding.savedCalibration;
  out["needsReconfirmation"] = binding.needsReconfirmation;
}

void to_json(json::Json& out, const SupportPackageEnvironment::Display::ModelHint& hint) {
  out = json::Json::object();
  out["model"] = hint.model;
  out["basis"] = hint.basis;
}

void to_json(json::Json& out, const SupportPackageEnvironment::Display& display) {
  out = json::Json::object();
  putOptional(out, "catalogModelHint", display.catalogModelHint);
  putOptional(out, "manufacturerCode", display.manufacturerCode);
  putOptional(out, "productCode", display.productCode);
  // Written even when no catalog was consulted, as it does not depend on one.
  out["hasUsableDisplayFrame"] = display.hasUsableDisplayFrame;
  putOptional(out, "catalogModel", display.catalogModel);
  putOptional(out, "catalogNonTouchEvidence", display.catalogNonTouchEvidence);
  putOptional(out, "catalogEDIDSource", display.catalogEDIDSource);
  putOptional(out, "catalogVariantIdentityUnconfirmed", display.catalogVariantIdentityUnconfirmed);
  putOptional(out, "catalogTouchSpecification", display.catalogTouchSpecification);
  putOptional(out, "touchSpecificationMatchedByName", display.touchSpecificationMatchedByName);
  putOptional(out, "catalogTouchSpecifications", display.catalogTouchSpecifications);
  putOptional(out, "manufacturerDeclaredMaximumContacts", display.manufacturerDeclaredMaximumContacts);
  putOptional(out, "manufacturerVariantMaximumContacts", display.manufacturerVariantMaximumContacts);
  putOptional(out, "rotationDegrees", display.rotationDegrees);
  putOptional(out, "isBuiltin", display.isBuiltin);
}

void to_json(json::Json& out, const SupportPackageEnvironment& environment) {
  out = json::Json::object();
  putOptional(out, "macModel", environment.macModel);
  putOptional(out, "operatingSystemBuild", environment.operatingSystemBuild);
  out["operatingSystem"] = environment.operatingSystem;
  out["architecture"] = environment.architecture;
  // Both arrays are always present, as [] when there are no displays or no bindings, and each
  // element uses the matching to_json above.
  out["displays"] = environment.displays;
  out["bindings"] = environment.bindings;
}

}  // namespace orvelo
