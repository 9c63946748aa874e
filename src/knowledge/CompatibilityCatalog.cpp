/*
 * Turns catalog bytes into a checked, shared CompatibilityCatalog. JSON decoders fill the Document
 * structs key by key; Validator then checks the decoded Document as a whole, from identifier
 * syntax to cross-references, evidence scope and grade, and value ranges. fromData runs size
 * check, decoding, validation and the display-model build in that order and stops at the first
 * failure. bundled caches one built-in load for the process; describe turns either kind of load
 * error into text.
 */
#include "knowledge/CompatibilityCatalog.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Files.h"
#include "foundation/JsonCoding.h"
#include "knowledge/CompatibilityCatalogDocument.h"
#include "knowledge/DeviceProfileStore.h"

namespace orvelo {

using Document = CompatibilityCatalog::Document;

template <>
struct json::JsonDecoder<Document::Model> {
  // Each `required` key must be present and decode into its member. `finish` hands back the model
  // or the decoding error the reader recorded.
  static Expected<Document::Model, JsonError> decode(const Json& value) {
    Document::Model model;
    ObjectReader in(value);
    in.required("id", model.id)
        .required("brand", model.brand)
        .required("model", model.model)
        .required("declarations", model.declarations);
    return in.finish(std::move(model));
  }
};

template <>
struct json::JsonDecoder<Document::DescriptorReview> {
  static Expected<Document::DescriptorReview, JsonError> decode(const Json& value) {
    Document::DescriptorReview review;
    ObjectReader in(value);
    in.required("descriptorHash", review.descriptorHash).required("evidenceIDs", review.evidenceIDs);
    return in.finish(std::move(review));
  }
};

template <>
struct json::JsonDecoder<Document::Controller> {
  // `descriptorReviews` is read with `optional`, so a controller without that key still decodes.
  static Expected<Document::Controller, JsonError> decode(const Json& value) {
    Document::Controller controller;
    ObjectReader in(value);
    in.required("id", controller.id)
        .required("label", controller.label)
        .required("vendorID", controller.vendorID)
        .required("productID", controller.productID)
        .required("evidenceIDs", controller.evidenceIDs)
        .required("shadowPlans", controller.shadowPlans)
        .optional("descriptorReviews", controller.descriptorReviews);
    return in.finish(std::move(controller));
  }
};

template <>
struct json::JsonDecoder<Document::Association> {
  static Expected<Document::Association, JsonError> decode(const Json& value) {
    Document::Association association;
    ObjectReader in(value);
    in.required("displayID", association.displayID)
        .required("controllerID", association.controllerID)
        .required("evidenceIDs", association.evidenceIDs);
    return in.finish(std::move(association));
  }
};

template <>
struct json::JsonDecoder<Document> {
  // `displayModels` is optional, so a document without it still decodes. Every other top-level key
  // is required.
  static Expected<Document, JsonError> decode(const Json& value) {
    Document document;
    ObjectReader in(value);
    in.required("schemaVersion", document.schemaVersion)
        .required("revision", document.revision)
        .required("sources", document.sources)
        .required("evidence", document.evidence)
        .required("models", document.models)
        .required("controllers", document.controllers)
        .required("associations", document.associations)
        .optional("displayModels", document.displayModels);
    return in.finish(std::move(document));
  }
};

namespace {

using Scope = CompatibilityHint::Evidence::Scope;
using Grade = CompatibilityHint::Evidence::Grade;

// Only lower-case ASCII letters, digits and '-' are allowed, so "panel-2" passes while "Panel-2",
// "panel_2" and "" fail.
bool isIdentifier(const std::string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Every identifier well formed and none twice. An empty list passes.
bool isIdentifierList(const std::vector<std::string>& identifiers) {
  // The set holds views into the caller's strings, which stay alive for the whole loop.
  std::unordered_set<std::string_view> seen;
  for (const auto& id : identifiers) {
    if (!isIdentifier(id) || !seen.insert(id).second) return false;
  }
  return true;
}

template <class T>
std::vector<std::string> idsOf(const std::vector<T>& items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// Exactly 64 characters of 0-9 and a-f: the catalog writes digests in lower case only.
bool isLowerHexDigest(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Checks, in one `run`, every rule a Document must meet before it becomes a catalog. Its lookup
// tables hold views and pointers into the document, so the Document must outlive the Validator.
class Validator {
 public:
  explicit Validator(const Document& document) : document_(document) {}

  bool run() {
    const auto& d = document_;
    // Only schema 1 is understood, and revision numbering starts at 1.
    if (d.schemaVersion != 1 || d.revision < 1) return false;

    // Plan ids from all controllers go into one list, so a plan id must be unique across the whole
    // catalog, not only within its controller.
    std::vector<std::string> planIDs;
    for (const auto& controller : d.controllers) {
      for (const auto& plan : controller.shadowPlans) planIDs.push_back(plan.id);
    }
    // Uniqueness is checked within each list only; a source and an evidence item may share an id.
    if (!isIdentifierList(idsOf(d.sources)) || !isIdentifierList(idsOf(d.evidence)) ||
        !isIdentifierList(idsOf(d.models)) || !isIdentifierList(idsOf(d.controllers)) ||
        !isIdentifierList(planIDs)) {
      return false;
    }

    // Duplicates were refused above, so `emplace` never silently keeps one of two items with the
    // same id.
    for (const auto& item : d.evidence) evidenceByID_.emplace(item.id, &item);
    for (const auto& source : d.sources) sourceIDs_.insert(source.id);
    for (const auto& model : d.models) modelIDs_.insert(model.id);
    for (const auto& controller : d.controllers) controllerIDs_.insert(controller.id);

    // A source without a URL passes.
    for (const auto& source : d.sources) {
      // Only the scheme is checked, and only in its exact lower-case spelling.
      if (source.url && source.url->scheme() != "https") return false;
    }
    for (const auto& item : d.evidence) {
      if (!sourceIDs_.contains(item.sourceID)) return false;
      // Externally reported and historical-support evidence must name a non-empty sample; other
      // grades need none.
      const bool needsSample = item.grade == Grade::externalReported || item.grade == Grade::historicalSupport;
      if (needsSample && (!item.sampleID || item.sampleID->empty())) return false;
    }
    for (const auto& model : d.models) {
      for (const auto& declaration : model.declarations) {
        // A declared touch count must lie in 1..256, and its evidence must be a
        // manufacturer-declared capability.
        if (declaration.touchPoints < 1 || declaration.touchPoints > 256) return false;
        if (!isEvidence(declaration.evidenceID, Scope::declaredCapability, Grade::manufacturerDeclared)) return false;
      }
    }
    for (const auto& controller : d.controllers) {
      if (!isValidController(controller)) return false;
    }
    std::set<std::string> links;
    for (const auto& association : d.associations) {
      // Both ends of an association must name a known model and controller. It needs at least one
      // evidence id of association scope, of any grade.
      if (!modelIDs_.contains(association.displayID) || !controllerIDs_.contains(association.controllerID)) return false;
      if (association.evidenceIDs.empty() || !isIdentifierList(association.evidenceIDs)) return false;
      for (const auto& id : association.evidenceIDs) {
        if (!isEvidence(id, Scope::modelAssociation, std::nullopt)) return false;
      }
    }
    // "/" never occurs in an identifier, so the joined text names one pair unambiguously.
    for (const auto& association : d.associations) {
      if (!links.insert(association.displayID + "/" + association.controllerID).second) return false;
    }
    return true;
  }

 private:
  // An unknown id is never valid evidence. An empty `grade` accepts any grade, as long as the
  // scope matches.
  bool isEvidence(const std::string& id, Scope scope, std::optional<Grade> grade) const {
    const auto found = evidenceByID_.find(id);
    if (found == evidenceByID_.end()) return false;
    return found->second->scope == scope && (!grade || found->second->grade == *grade);
  }

  // A controller's own evidence ids may be empty and may have any scope, but each must exist.
  // Review evidence must also be listed on the controller and be a reviewed-protocol descriptor
  // review.
  bool isValidController(const Document::Controller& controller) const {
    if (!isIdentifierList(controller.evidenceIDs)) return false;
    for (const auto& id : controller.evidenceIDs) {
      if (!evidenceByID_.contains(id)) return false;
    }
    const auto listed = [&](const std::string& id) {
      return std::find(controller.evidenceIDs.begin(), controller.evidenceIDs.end(), id) != controller.evidenceIDs.end();
    };
    const auto isReviewEvidence = [&](const std::string& id) {
      return listed(id) && isEvidence(id, Scope::descriptorReview, Grade::reviewedProtocol);
    };
    // Descriptor reviews are optional. When present, each needs a lower-case 64-hex digest and at
    // least one qualifying evidence id.
    if (controller.descriptorReviews) {
      for (const auto& review : *controller.descriptorReviews) {
        if (!isLowerHexDigest(review.descriptorHash)) return false;
        if (review.evidenceIDs.empty() || !isIdentifierList(review.evidenceIDs)) return false;
        if (!std::all_of(review.evidenceIDs.begin(), review.evidenceIDs.end(), isReviewEvidence)) return false;
      }
    }
    // Each shadow plan needs review evidence, a revision and minimum parser version of at least 1,
    // and a named parser. An interface number, if given, must fit in a byte (0..255).
    for (const auto& plan : controller.shadowPlans) {
      if (!isReviewEvidence(plan.evidenceID)) return false;
      if (plan.revision < 1 || plan.minimumParserVersion < 1 || plan.parserID.empty()) return false;
      if (plan.interfaceNumber && (*plan.interfaceNumber < 0 || *plan.interfaceNumber > 255)) return false;
      if (!isLowerHexDigest(plan.descriptorHash)) return false;
    }
    return true;
  }

  const Document& document_;
  // Views into the Document's strings, filled in `run` once the ids are known to be unique.
  std::unordered_map<std::string_view, const CompatibilityHint::Evidence*> evidenceByID_;
  std::unordered_set<std::string_view> sourceIDs_;
  std::unordered_set<std::string_view> modelIDs_;
  std::unordered_set<std::string_view> controllerIDs_;
};

}  // namespace

// Runs the checks from the cheapest up. Input of 262145 bytes or more is refused before any
// parsing.
Expected<CompatibilityCatalog, CompatibilityCatalog::LoadError> CompatibilityCatalog::fromData(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxDocumentBytes) return Unexpected(LoadError(CatalogError::invalidCatalog));
  auto decoded = json::decodeDocument<Document>(bytes);
  if (!decoded) return Unexpected(LoadError(std::move(decoded.error())));
  // The Validator runs against the Document in its final shared storage, the same object the
  // catalog keeps.
  auto document = std::make_shared<const Document>(std::move(*decoded));
  if (!Validator(*document).run()) return Unexpected(LoadError(CatalogError::invalidCatalog));

  std::optional<DisplayModelCatalog> displayModels;
  if (document->displayModels) {
    // An error from building the display models also refuses the whole catalog.
    auto built = DisplayModelCatalog::fromEntries(*document->displayModels, true);
    if (!built) return Unexpected(LoadError(built.error()));
    displayModels = std::move(*built);
  }
  return CompatibilityCatalog(std::move(document), std::move(displayModels));
}

std::optional<CompatibilityCatalog> CompatibilityCatalog::loadBuiltIn(const std::filesystem::path& compatibilityFolder) {
  // The read uses the same size cap as fromData, and any failure below collapses to an empty
  // result, dropping its reason.
  auto bytes = files::readFileCapped(compatibilityFolder / "catalog.json", kMaxDocumentBytes);
  if (!bytes) return std::nullopt;
  auto catalog = fromData(*bytes);
  if (!catalog) return std::nullopt;
  return std::move(*catalog);
}

const std::optional<CompatibilityCatalog>& CompatibilityCatalog::bundled() {
  // A function-local static is initialised once, and that initialisation is thread-safe. A missing
  // or invalid resource is cached too, so `bundled` stays empty for the rest of the process.
  static const std::optional<CompatibilityCatalog> catalog = []() -> std::optional<CompatibilityCatalog> {
    const auto folder = DeviceProfileStore::builtInDirectory("Compatibility");
    if (!folder) return std::nullopt;
    return loadBuiltIn(*folder);
  }();
  return catalog;
}

const CompatibilityResolver::InstalledParsers& CompatibilityCatalog::installedParsers() {
  // The one installed parser, at version 1.
  static const CompatibilityResolver::InstalledParsers parsers{{std::string(ShadowPlan::kParallelHidInputParser), 1}};
  return parsers;
}

std::int64_t CompatibilityCatalog::revision() const { return document_->revision; }

// Reports the decoder's message for JSON errors, otherwise the catalog error's enum text.
std::string describe(const CompatibilityCatalog::LoadError& error) {
  if (const auto* decoding = std::get_if<JsonError>(&error)) return decoding->text();
  return std::string(toString(std::get<CatalogError>(error)));
}

}  // namespace orvelo
