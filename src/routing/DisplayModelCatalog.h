#pragma once
// What is known about monitors by their EDID identity: brand and model behind a manufacturer and
// product code, the maker's model number, whether the model is a touchscreen, where its touch
// data sheet is published and how many contacts it takes.
//
// Two forms exist at run time. The built-in list ("Compatibility/display-models.json") is
// tolerant: a record that fails its checks is skipped. A list carried by a signed compatibility
// catalog is strict: one bad record refuses the whole catalog. Catalog values are immutable and
// copied freely; the one-time load of the built-in list is thread-safe. Every catalog object
// carries a generation that no other catalog content of the process shares (see generation()),
// so a caller may remember answers for as long as the generation it asked under stays the same.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <map>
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
    // Whether this record names the given brand and model: each side's normalized label (white
    // space collapsed, ends trimmed) is the same name as the record's, regardless of case.
    bool matches(std::string_view brand, std::string_view model) const;

    // Brand and model as normalized labels, worked out once when the record joins a catalog
    // (fromEntries), so that name lookups, which run for every frame of shared routing, do not
    // normalise every searched record again. Empty: not worked out (a record made by hand), and
    // the lookups normalise the label themselves. A cache of brand and model, so it takes no part
    // in equality.
    struct NormalizedLabels {
      std::string brand;
      std::string model;
      friend bool operator==(const NormalizedLabels&, const NormalizedLabels&) { return true; }
    };
    NormalizedLabels normalizedLabels{};
    // Fills normalizedLabels from brand and model.
    void normalizeLabels();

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

  // What a display's name identifies as a documented touchscreen model.
  struct NamedTouchscreenModel {
    Record record;
    // The match rests only on the display's name being a maker's model number, under a model
    // key the catalog does not list.
    bool matchedManufacturerNumber = false;

    friend bool operator==(const NamedTouchscreenModel&, const NamedTouchscreenModel&) = default;
  };

  using RecordsByKey = std::map<DisplayModelKey, std::vector<Record>>;

  // The accepted records per model key, each list in load order and never empty. Keys iterate in
  // ascending (manufacturer, product) order, so every scan over several keys visits them in the
  // same order on every run and the same catalog always gives the same answers.
  const RecordsByKey& records() const { return records_; }
  // The records for editing: renews the generation first. The reference serves the edit at hand;
  // an edit through a reference kept past a later lookup goes unnoticed by remembered answers.
  RecordsByKey& mutableRecords() {
    generation_.renew();
    return records_;
  }
  // Unique across the process: drawn from one counter (never 0) when the catalog is made, copied,
  // moved or assigned, and on every mutableRecords(). Equal generations mean the same content, so
  // a copy, or a new catalog at the address of an old one, never passes for the old one.
  std::uint64_t generation() const { return generation_.value(); }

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

  // ---- Matching a display against the catalog ----
  // A display offers two clues: its model key (EDID manufacturer and product; none when it
  // reported no valid one) and its system name. Keys are not unique in practice (makers reuse one
  // EDID identity for touch and non-touch variants), so a key alone is trusted only when its
  // records agree, the name decides otherwise, and every answer is withheld when the records it
  // would rest on disagree. Names compare as normalized labels under the shared name rules
  // (unicode_text::sameName; maker's numbers by unicode_text::sameNumber). All of these are pure
  // functions of the catalog: no state, no logging, no caching, any thread. Bad input gets an
  // answer, never a failure: a blank name finds nothing, an unknown key answers absent.

  // The record that stands for the key: none when the key is unlisted, its records name
  // different models or disagree on being a touchscreen. Otherwise the first record with touch
  // evidence (touchscreen true with an HTTPS data sheet), else the first that claims either way,
  // else the first.
  std::optional<Record> match(DisplayModelKey key) const;

  // True when the key's records cannot tell its variants apart: one of them says so, or they
  // carry more than one distinct maker's number. False for an unlisted key.
  bool variantIdentityUnconfirmed(DisplayModelKey key) const;

  // The first maker's number under the key, as written, when the key has a matched record and
  // its variants are confirmed.
  std::optional<std::string> confirmedManufacturerNumber(DisplayModelKey key) const;

  // What to call the display: the matched record's "brand model", or the system name unchanged
  // whenever the catalog cannot name the model with certainty or the system name already shows
  // the maker's number. Never empty for a non-empty system name.
  std::string presentationName(std::optional<DisplayModelKey> key, std::string_view systemName) const;

  // The record the name picks out when the key is shared by several models (match absent) and
  // only the name tells them apart; none otherwise.
  std::optional<Record> namedModelForDeclarations(DisplayModelKey key, std::string_view name) const;

  // When the key's records carry several maker's numbers and the name picks one of them: a
  // catalog holding only this key with that variant's numbered records. None when the key is
  // unlisted, has no variants, the name picks none, or the picked family holds another variant.
  std::optional<DisplayModelCatalog> catalogForNamedVariant(std::optional<DisplayModelKey> key,
                                                            std::string_view name) const;

  // True when the records carry at most one distinct maker's number, or every distinct number is
  // carried by a record with touch evidence.
  static bool hasTouchEvidenceForNumberedVariants(std::span<const Record> list);

  // The documented touchscreen model the name (or, under an unlisted key, a bare maker's number)
  // identifies, when every EDID identity it spans documents a touchscreen that fits the observed
  // contact count: a documented maximum below what the touchscreen has shown rules a record out
  // unless its variant identity is unconfirmed.
  std::optional<NamedTouchscreenModel> namedTouchscreenModel(std::optional<DisplayModelKey> key,
                                                             std::string_view name,
                                                             std::optional<std::int64_t> observedMaximumContacts) const;

  // Why the catalog lists the display as a non-touch model, or none when it claims nothing.
  std::optional<NonTouchEvidence> nonTouchEvidence(std::optional<DisplayModelKey> key, std::string_view name) const;

  // ---- Touch data sheets ----

  // One entry per distinct data sheet of the key's records with touch evidence, sorted by the
  // sheet's URL text: its contact counts within 1...255 (ascending, distinct), whether some record
  // left the maximum unspecified, and the variant flag (familyUnconfirmed or the key's own).
  // Empty when match(key) is absent.
  std::vector<TouchSpecification> touchSpecifications(DisplayModelKey key, bool familyUnconfirmed) const;

  // The data sheets that document the display: by its key (narrowed to the variant its name
  // picks) when the key identifies one model, else by its name, provided every EDID identity the
  // name reaches documents the same sheets. Empty whenever the documentation is not settled.
  std::vector<TouchSpecification> documentedSpecifications(std::optional<DisplayModelKey> key,
                                                           std::string_view name) const;

  // The single maximum contact count the sheets settle: none when any is flagged unconfirmed or
  // unspecified or has no counts, or when they give no value or several.
  static std::optional<std::int64_t> documentedMaximum(std::span<const TouchSpecification> sheets);

  // Equal records; the generation takes no part.
  friend bool operator==(const DisplayModelCatalog&, const DisplayModelCatalog&) = default;

 private:
  // A fresh value for every new object, copy, move or assignment, on both sides of a move (a
  // moved-from catalog's records have changed too). Any thread: the counter is atomic.
  class Generation {
   public:
    Generation() : value_(next()) {}
    Generation(const Generation&) : value_(next()) {}
    Generation(Generation&& other) noexcept : value_(next()) { other.renew(); }
    Generation& operator=(const Generation&) {
      renew();
      return *this;
    }
    Generation& operator=(Generation&& other) noexcept {
      renew();
      other.renew();
      return *this;
    }
    ~Generation() = default;
    void renew() { value_ = next(); }
    std::uint64_t value() const { return value_; }
    friend bool operator==(const Generation&, const Generation&) { return true; }

   private:
    static std::uint64_t next();
    std::uint64_t value_;
  };

  RecordsByKey records_;
  Generation generation_;

  // What a name finds. labels: the searched records whose written name is the display's name.
  // family: the searched records of the first label's brand and model, narrowed to one variant
  // when the name is that variant's maker's number. Both point into this catalog.
  struct NamedModelRecords {
    std::vector<const Record*> labels;
    std::vector<const Record*> family;
  };

  // The name lookup. Under a listed key whose records agree it finds nothing (the key alone
  // decides); under a listed key whose records disagree it searches them, bare model names and
  // numbers allowed; otherwise it searches the key's manufacturer (or, without a key, the whole
  // catalog), where a bare maker's number counts only when allowManufacturerNumberSuggestion.
  NamedModelRecords namedModelRecords(std::optional<DisplayModelKey> key, std::string_view name,
                                      bool allowManufacturerNumberSuggestion) const;

  const std::vector<Record>* recordsFor(DisplayModelKey key) const;
  const Record* matchedRecord(DisplayModelKey key) const;

  // touchscreen true with a data sheet that is an HTTPS resource.
  static bool hasTouchEvidence(const Record& record);
  // The distinct maker's numbers among the records, upper-cased; records without one do not count.
  static std::vector<std::string> distinctManufacturerNumbers(std::span<const Record> list);
  // The EDID ID with ASCII letters upper-cased (IDs that passed the checks are ASCII).
  static std::string upperEdidID(const Record& record);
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
