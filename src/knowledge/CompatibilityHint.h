#pragma once
// What the compatibility catalog says about one touch controller: its name, the display models it
// is documented to be part of with the touch capabilities their makers declare, and exactly the
// evidence and sources behind those statements. Advisory only: hints never switch a controller's
// mode or choose a parser; they feed diagnostics and the automatic choice of a display.
//
// The nested record types are also the catalog document's own records (sources, evidence items,
// declarations), so they decode as well as encode. Plain values; safe on any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Url.h"

namespace orvelo {

struct CompatibilityHint {
  // One consulted source.
  struct Source {
    std::string id;
    std::string reference;    // how the source is cited
    std::optional<Url> url;   // where it can be read; "https" in a valid catalog
    std::string reviewedOn;   // free text, never parsed
    std::string reuse;        // how the source may be reused
    friend bool operator==(const Source&, const Source&) = default;
  };

  // One evidence item drawn from a source.
  struct Evidence {
    enum class Scope {
      modelAssociation,    // a controller belongs to a display model
      declaredCapability,  // a capability the display's maker declares
      reportedBehavior,    // behaviour reported by others
      descriptorReview,    // a reviewed report descriptor
    };
    enum class Grade {
      manufacturerDeclared,
      externalReported,
      historicalSupport,
      reviewedProtocol,
    };

    std::string id;
    std::string sourceID;
    Scope scope = Scope::modelAssociation;
    Grade grade = Grade::manufacturerDeclared;
    std::optional<std::string> platform;
    std::optional<std::string> sampleID;  // the observed sample; required for reported grades
    std::string finding;
    std::string limitation;
    friend bool operator==(const Evidence&, const Evidence&) = default;
  };

  // One declared touch capability of a display model.
  struct Declaration {
    std::optional<std::string> variant;  // the model variant it is limited to
    std::int64_t touchPoints = 0;        // simultaneous touch points, 1...256 in a valid catalog
    std::string evidenceID;
    friend bool operator==(const Declaration&, const Declaration&) = default;
  };

  // A display model the controller is associated with.
  struct Display {
    std::string brand;
    std::string model;
    std::vector<std::string> associationEvidence;  // the association's evidence IDs, catalog order
    std::vector<Declaration> declarations;         // the model's declarations, catalog order
    friend bool operator==(const Display&, const Display&) = default;
  };

  std::int64_t catalogRevision = 0;
  std::string controller;  // the controller's label (not its identifier)
  std::vector<Display> possibleDisplays;  // in the catalog's association order
  std::vector<Evidence> evidence;         // in the catalog's evidence order, each once
  std::vector<Source> sources;            // in the catalog's source order, each once

  friend bool operator==(const CompatibilityHint&, const CompatibilityHint&) = default;
};

template <>
struct EnumText<CompatibilityHint::Evidence::Scope> {
  using E = CompatibilityHint::Evidence::Scope;
  static constexpr std::array<std::pair<E, std::string_view>, 4> entries{{
      {E::modelAssociation, "modelAssociation"},
      {E::declaredCapability, "declaredCapability"},
      {E::reportedBehavior, "reportedBehavior"},
      {E::descriptorReview, "descriptorReview"},
  }};
};

template <>
struct EnumText<CompatibilityHint::Evidence::Grade> {
  using E = CompatibilityHint::Evidence::Grade;
  static constexpr std::array<std::pair<E, std::string_view>, 4> entries{{
      {E::manufacturerDeclared, "manufacturerDeclared"},
      {E::externalReported, "externalReported"},
      {E::historicalSupport, "historicalSupport"},
      {E::reviewedProtocol, "reviewedProtocol"},
  }};
};

// Keys are the field names; absent optionals are left out, enumerations written as their text.
// Every key of a hint and of a display is always written, empty arrays included.
void to_json(nlohmann::json& json, const CompatibilityHint::Source& source);
void to_json(nlohmann::json& json, const CompatibilityHint::Evidence& evidence);
void to_json(nlohmann::json& json, const CompatibilityHint::Declaration& declaration);
void to_json(nlohmann::json& json, const CompatibilityHint::Display& display);
void to_json(nlohmann::json& json, const CompatibilityHint& hint);

namespace json {
template <class T>
struct JsonDecoder;
// Types, enumeration texts and URL syntax only; the catalog checks the rest.
template <>
struct JsonDecoder<CompatibilityHint::Source> {
  static Expected<CompatibilityHint::Source, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<CompatibilityHint::Evidence> {
  static Expected<CompatibilityHint::Evidence, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<CompatibilityHint::Declaration> {
  static Expected<CompatibilityHint::Declaration, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
