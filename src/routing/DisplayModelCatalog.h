#pragma once
// What is known about monitors by their EDID identity: brand and model behind a manufacturer and
// product code, the maker's model number, whether the model is a touchscreen, where its touch
// data sheet is published and how many contacts it takes.
//
// Two forms exist at run time. The built-in list ("Compatibility/display-models.json") is
// tolerant: a record that fails its checks is skipped. A list carried by a signed compatibility
// catalog is strict: one bad record refuses the whole catalog. Catalog values are immutable and
// copied freely; the one-time load of the built-in list is thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Url.h"
#include "routing/DisplayModelKey.h"

namespace orvelo {

// Why a compatibility catalog (or the display-model list inside one) was refused. Deliberately
// without detail: a refused catalog is refused whole, and nothing downstream acts on the reason.
enum class CatalogError {
  invalidCatalog,
};

template <>
struct EnumText<CatalogError> {
  static constexpr std::array<std::pair<CatalogError, std::string_view>, 1> entries{{
      {CatalogError::invalidCatalog, "invalidCatalog"},
  }};
};

struct DisplayModelCatalog {
  struct Record {
    // Three capital letters (the PNP manufacturer ID) and four hexadecimal digits (product code).
    std::string edidID;
    std::string brand;
    std::string model;
    // The maker's own model or part number; tells apart variants sharing one EDID identity.
    std::optional<std::string> manufacturerModelNumber;
    // Where the record's facts are published.
    Url source;
    // true: documented touchscreen; false: documented non-touch model; absent: not known.
    std::optional<bool> touchscreen;
    std::optional<Url> touchSpecification;
    std::optional<std::int64_t> declaredMaximumContacts;
    std::optional<std::vector<std::int64_t>> variantMaximumContacts;
    // true: variants share this EDID identity and cannot be told apart.
    std::optional<bool> variantIdentityUnconfirmed;

    // variantMaximumContacts (empty when absent), then declaredMaximumContacts when present;
    // unfiltered.
    std::vector<std::int64_t> contactCounts() const;
    // The extra rules a record of a signed list must meet: a maker's number of 1...64 bytes of
    // A-Z, a-z, 0-9 and "-"; an HTTPS touch data sheet; and any stated contact count backed
    // by touchscreen true and an HTTPS touch data sheet, each count in 1...255.
    bool isValidForSignedCatalog() const;

    friend bool operator==(const Record&, const Record&) = default;
  };

  // A display's published touch data sheet, built by display matching and written into the
  // support report.
  struct TouchSpecification {
    Url source;
    std::vector<std::int64_t> maximumContactCounts;  // ascending
    bool variantIdentityUnconfirmed = false;
    bool includesUnspecifiedMaximum = false;

    friend bool operator==(const TouchSpecification&, const TouchSpecification&) = default;
  };

  // Why a display counts as a documented non-touch model.
  enum class NonTouchEvidence {
    edidModel,    // the display's model key alone identifies a non-touch model
    displayName,  // the display's name picks out a non-touch model or variant
  };

  // The accepted records per model key, each list in load order and never empty.
  std::unordered_map<DisplayModelKey, std::vector<Record>> records;

  // Builds a catalog from decoded records, appending each accepted record under its key. A
  // record is accepted when its EDID ID is well formed, its source is an HTTPS resource and its
  // brand and model are not blank; in strict mode it must also be valid for a signed catalog.
  // Not strict: failing records are skipped and this never fails. Strict: the first failing
  // record refuses the whole list with invalidCatalog.
  static Expected<DisplayModelCatalog, CatalogError> fromEntries(std::span<const Record> entries, bool strict);

  // The built-in catalog, loaded on first use and kept for the life of the process: the file
  // "display-models.json" of the built-in "Compatibility" folder, built tolerantly. Absent when
  // the folder or file is missing or unreadable, or the file does not decode.
  static const std::optional<DisplayModelCatalog>& bundled();

  // The same load from an explicit "Compatibility" folder (no caching).
  static std::optional<DisplayModelCatalog> loadBuiltIn(const std::filesystem::path& compatibilityFolder);

  // The bytes of a built-in list: a JSON array of records, built tolerantly. Absent when the
  // bytes do not decode.
  static std::optional<DisplayModelCatalog> fromBuiltInList(std::span<const std::uint8_t> bytes);

  // True when the URL's scheme, lower-cased, is "https" and it has a non-empty host.
  static bool isHTTPSResource(const Url& url);

  // The model key an EDID ID names: letters packed five bits each ("A" = 1), digits read as
  // the product code. Nothing when the ID is not three capitals and four hexadecimal digits.
  static std::optional<DisplayModelKey> keyForEdidID(std::string_view edidID);

  friend bool operator==(const DisplayModelCatalog&, const DisplayModelCatalog&) = default;
};

template <>
struct EnumText<DisplayModelCatalog::NonTouchEvidence> {
  using E = DisplayModelCatalog::NonTouchEvidence;
  static constexpr std::array<std::pair<E, std::string_view>, 2> entries{{
      {E::edidModel, "edidModel"},
      {E::displayName, "displayName"},
  }};
};

// {"source": text, "maximumContactCounts": [...], "variantIdentityUnconfirmed": bool,
//  "includesUnspecifiedMaximum": bool}; every key always written.
void to_json(nlohmann::json& json, const DisplayModelCatalog::TouchSpecification& sheet);

namespace json {
template <class T>
struct JsonDecoder;
// One record object; required keys "edidID", "brand", "model", "source"; unknown keys ignored.
// Only types and URL syntax are checked here: the content rules belong to fromEntries.
template <>
struct JsonDecoder<DisplayModelCatalog::Record> {
  static Expected<DisplayModelCatalog::Record, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
