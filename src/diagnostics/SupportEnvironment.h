#pragma once
// The environment part of a support package: the computer, its system, every display with what
// the display model catalog documents about it, and the touch-to-display bindings in effect. It
// lets support tell a touchscreen fault from a display that simply has no touch, and see which
// published contact limits apply.
//
// Spell it through the package: SupportDiagnosticPackage::Environment (with ::Display, ::Binding).
// Declared here, outside the package, only so that the package header stays a readable size.
//
// Plain values, fixed once made. Built on the main thread, where display descriptions are read.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Url.h"
#include "routing/DisplayModelCatalog.h"

namespace orvelo {

struct DisplayInfo;

struct SupportPackageEnvironment {
  // One touchscreen's binding to a display.
  struct Binding {
    // 1-based number of the bound display in the current topology; absent when the binding
    // resolves to no display.
    std::optional<std::int64_t> displayNumber{};
    std::int64_t touchRotation = 0;  // degrees applied to touch coordinates
    bool savedCalibration = false;
    bool needsReconfirmation = false;
  };

  // One display and what the catalog knows about it.
  struct Display {
    // A possible touchscreen model found through the display's name when no record matched its
    // model key strictly.
    struct ModelHint {
      enum class Basis {
        displayName,         // the display's name matched a documented touchscreen model
        manufacturerNumber,  // the name is a record's maker's model number (any letter case)
      };
      std::string model{};  // brand, one space, model
      Basis basis = Basis::displayName;
    };

    std::optional<ModelHint> catalogModelHint{};
    std::optional<std::uint16_t> manufacturerCode{};  // from the model key
    std::optional<std::uint16_t> productCode{};       // from the model key
    bool hasUsableDisplayFrame = false;             // the frame can serve as a touch output area
    std::optional<std::string> catalogModel{};        // brand, one space, model of the matched record
    std::optional<DisplayModelCatalog::NonTouchEvidence> catalogNonTouchEvidence{};
    std::optional<Url> catalogEDIDSource{};
    std::optional<bool> catalogVariantIdentityUnconfirmed{};
    // The matched touchscreen record's data sheet, only when it is a secure web link.
    std::optional<Url> catalogTouchSpecification{};
    std::optional<bool> touchSpecificationMatchedByName{};
    // The documented data sheets, when they say more than the matched record does.
    std::optional<std::vector<DisplayModelCatalog::TouchSpecification>> catalogTouchSpecifications{};
    std::optional<std::int64_t> manufacturerDeclaredMaximumContacts{};  // the one documented maximum
    // The different documented maxima, ascending, when there are at least two.
    std::optional<std::vector<std::int64_t>> manufacturerVariantMaximumContacts{};
    std::optional<std::int64_t> rotationDegrees{};
    std::optional<bool> isBuiltin{};

    // The record for one display of the topology. `catalog` is the display model catalog to
    // consult (none: every catalog-derived field stays absent). Name lookups use the display's
    // system name, never the name shown to the user. Pure: reads `info` and `catalog` only.
    static Display make(const DisplayInfo& info, const DisplayModelCatalog* catalog);
  };

  std::optional<std::string> macModel{};  // the computer's model identifier
  std::optional<std::string> operatingSystemBuild{};
  std::string operatingSystem{};  // the system's human-readable version text
  std::string architecture{};     // processor architecture name
  std::vector<Display> displays{};  // one per display of the current topology, in its order
  std::vector<Binding> bindings{};  // the touch-to-display bindings in effect
};

template <>
struct EnumText<SupportPackageEnvironment::Display::ModelHint::Basis> {
  using B = SupportPackageEnvironment::Display::ModelHint::Basis;
  static constexpr std::array<std::pair<B, std::string_view>, 2> entries{{
      {B::displayName, "displayName"},
      {B::manufacturerNumber, "manufacturerNumber"},
  }};
};

// Keys are the field names; absent optionals are left out; the catalog's records keep their own
// encodings.
void to_json(json::Json& out, const SupportPackageEnvironment::Binding& binding);
void to_json(json::Json& out, const SupportPackageEnvironment::Display::ModelHint& hint);
void to_json(json::Json& out, const SupportPackageEnvironment::Display& display);
void to_json(json::Json& out, const SupportPackageEnvironment& environment);

}  // namespace orvelo
