/*
 * Builds a lookup of display model records, keyed by the model key derived from each record's
 * seven-character EDID ID, from JSON read with a size cap. fromEntries admits a record only with a
 * valid key, an HTTPS source and a non-blank brand and model. In strict mode it also requires
 * isValidForSignedCatalog and fails the whole catalog on the first rejected record; otherwise it
 * skips that record. The bundled catalog is loaded once per process from the resource folder, and
 * its absence is kept too.
 */
#include "routing/DisplayModelCatalog.h"

#include <atomic>

#include "foundation/Files.h"
#include "foundation/JsonCoding.h"
#include "foundation/Resources.h"
#include "routing/UnicodeText.h"
#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

// The built-in list is shipped with the application; a few hundred records take tens of
// kilobytes, so anything near this size is not a file we put there.
constexpr std::size_t kMaxBuiltInListBytes = 4 * 1024 * 1024;


bool isBlank(const std::string& text) { return unicode_text::trimmed(text).empty(); }

bool isModelNumber(const std::string& text) {
  // Accepts 1 to 64 ASCII letters, digits or dashes; empty text fails.
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

void DisplayModelCatalog::Record::normalizeLabels() {
  normalizedLabels = {unicode_text::collapsedWhiteSpace(brand), unicode_text::collapsedWhiteSpace(model)};
}

std::vector<std::int64_t> DisplayModelCatalog::Record::contactCounts() const {
  // Variant counts come first and the declared maximum last; with neither present the list is
  // empty.
  std::vector<std::int64_t> counts = variantMaximumContacts.value_or(std::vector<std::int64_t>{});
  if (declaredMaximumContacts) counts.push_back(*declaredMaximumContacts);
  return counts;
}

bool DisplayModelCatalog::Record::isValidForSignedCatalog() const {
  if (manufacturerModelNumber && !isModelNumber(*manufacturerModelNumber)) return false;
  if (touchSpecification && !isHTTPSResource(*touchSpecification)) return false;
  const auto counts = contactCounts();
  // A record with no contact counts needs no touch claim. Any count requires touchscreen to be
  // explicitly true, a touch specification, and every count within 1...255.
  if (counts.empty()) return true;
  if (touchscreen != true || !touchSpecification) return false;
  for (const auto count : counts) {
    if (count < 1 || count > 255) return false;
  }
  return true;
}

bool DisplayModelCatalog::isHTTPSResource(const Url& url) {
  const auto& scheme = url.scheme();
  // The scheme is compared letter by letter without regard to case, so "HTTPS" passes while "http"
  // fails on length; the host must also be present and non-empty.
  if (!scheme || scheme->size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = (*scheme)[i];
    if (ascii::toLower(c) != "https"[i]) return false;
  }
  return url.host().has_value() && !url.host()->empty();
}

std::optional<DisplayModelKey> DisplayModelCatalog::keyForEdidID(std::string_view edidID) {
  if (edidID.size() != 7) return std::nullopt;
  std::uint32_t manufacturer = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!ascii::isUpper(edidID[i])) return std::nullopt;
    // Each upper-case letter gives 1...26 (its code minus 64) in five bits; "ABC" gives
    // (1<<10)|(2<<5)|3 = 1091.
    manufacturer = (manufacturer << 5) | static_cast<std::uint32_t>(edidID[i] - 64);
  }
  std::uint32_t product = 0;
  for (std::size_t i = 3; i < 7; ++i) {
    const int digit = ascii::hexDigitValue(edidID[i]);
    if (digit < 0) return std::nullopt;
    // Four hex digits give 16 bits, so "1A2B" gives 6699; "0000" gives 0, and make decides whether
    // that is accepted.
    product = (product << 4) | static_cast<std::uint32_t>(digit);
  }
  return DisplayModelKey::make(manufacturer, product);
}

std::uint64_t DisplayModelCatalog::Generation::next() {
  static std::atomic<std::uint64_t> counter{0};
  // The relaxed fetch_add still gives every call a distinct number counting up from 1, on any
  // thread.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

Expected<DisplayModelCatalog, CatalogError> DisplayModelCatalog::fromEntries(std::span<const Record> entries,
                                                                             bool strict) {
  DisplayModelCatalog catalog;
  for (const auto& record : entries) {
    const auto key = keyForEdidID(record.edidID);
    const bool accepted = key && isHTTPSResource(record.source) && !isBlank(record.brand) &&
                          !isBlank(record.model) && (!strict || record.isValidForSignedCatalog());
    if (!accepted) {
      if (strict) return Unexpected(CatalogError::invalidCatalog);
      continue;
    }
    // Several records may share one key; they are kept in input order, and the stored copy gets
    // its labels normalised.
    catalog.records_[*key].emplace_back(record).normalizeLabels();
  }
  return catalog;
}

std::optional<DisplayModelCatalog> DisplayModelCatalog::fromBuiltInList(std::span<const std::uint8_t> bytes) {
  auto entries = json::decodeDocument<std::vector<Record>>(bytes);
  if (!entries) return std::nullopt;
  auto catalog = fromEntries(*entries, false);
  if (!catalog) return std::nullopt;  // cannot happen when not strict
  return std::move(*catalog);
}

std::optional<DisplayModelCatalog> DisplayModelCatalog::loadBuiltIn(const std::filesystem::path& compatibilityFolder) {
  // A file that is missing, unreadable or over the cap gives no catalog.
  auto bytes = files::readFileCapped(compatibilityFolder / "display-models.json", kMaxBuiltInListBytes);
  if (!bytes) return std::nullopt;
  return fromBuiltInList(*bytes);
}

const std::optional<DisplayModelCatalog>& DisplayModelCatalog::bundled() {
  // The static is initialised once even with concurrent callers, and a failure to load is cached
  // like a success.
  static const std::optional<DisplayModelCatalog> catalog = []() -> std::optional<DisplayModelCatalog> {
    const auto folder = resources::resourceDirectory(resources::kCompatibilityFolder);
    if (!folder) return std::nullopt;
    return loadBuiltIn(*folder);
  }();
  return catalog;
}

void to_json(nlohmann::json& json, const DisplayModelCatalog::TouchSpecification& sheet) {
  json = nlohmann::json{
      {"source", sheet.source.text()},
      {"maximumContactCounts", sheet.maximumContactCounts},
      {"variantIdentityUnconfirmed", sheet.variantIdentityUnconfirmed},
      {"includesUnspecifiedMaximum", sheet.includesUnspecifiedMaximum},
  };
}

Expected<DisplayModelCatalog::Record, JsonError> json::JsonDecoder<DisplayModelCatalog::Record>::decode(
    const Json& value) {
  DisplayModelCatalog::Record record;
  ObjectReader in(value);
  in.required("edidID", record.edidID)
      .required("brand", record.brand)
      .required("model", record.model)
      .optional("manufacturerModelNumber", record.manufacturerModelNumber)
      .required("source", record.source)
      .optional("touchscreen", record.touchscreen)
      .optional("touchSpecification", record.touchSpecification)
      .optional("declaredMaximumContacts", record.declaredMaximumContacts)
      .optional("variantMaximumContacts", record.variantMaximumContacts)
      .optional("variantIdentityUnconfirmed", record.variantIdentityUnconfirmed);
  return in.finish(std::move(record));
}

}  // namespace orvelo
