// The touch data sheets the display model catalog documents for a display, and the one maximum
// contact count they settle. Runs for every display of every topology read (a display's declared
// maximum) and for every scoring pass, so lookups go by key wherever the rules allow.
#include <algorithm>
#include <map>
#include <set>

#include "routing/DisplayModelCatalog.h"

namespace orvelo {
namespace {

using Record = DisplayModelCatalog::Record;
using TouchSpecification = DisplayModelCatalog::TouchSpecification;

// Contact counts outside what a HID contact-count field can report are catalog noise.
constexpr std::int64_t kMinDocumentedContacts = 1;
constexpr std::int64_t kMaxDocumentedContacts = 255;

}  // namespace

std::vector<TouchSpecification> DisplayModelCatalog::touchSpecifications(DisplayModelKey key,
                                                                         bool familyUnconfirmed) const {
  const auto* list = recordsFor(key);
  if (!list || !matchedRecord(key)) return {};

  struct Sheet {
    Url source;
    std::set<std::int64_t> counts;
    bool unspecified = false;
  };
  std::vector<Sheet> sheets;  // in first-seen order, so the stable sort below keeps it for ties
  for (const auto& r : *list) {
    if (!hasTouchEvidence(r)) continue;
    auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const Sheet& s) { return s.source == *r.touchSpecification; });
    if (sheet == sheets.end()) sheet = sheets.insert(sheets.end(), Sheet{*r.touchSpecification, {}, false});
    bool any = false;
    for (const auto count : r.contactCounts()) {
      if (count < kMinDocumentedContacts || count > kMaxDocumentedContacts) continue;
      sheet->counts.insert(count);
      any = true;
    }
    if (!any) sheet->unspecified = true;
  }

  const bool unconfirmed = familyUnconfirmed || variantIdentityUnconfirmed(key);
  std::vector<TouchSpecification> out;
  out.reserve(sheets.size());
  for (auto& sheet : sheets) {
    out.push_back(TouchSpecification{std::move(sheet.source),
                                     std::vector<std::int64_t>(sheet.counts.begin(), sheet.counts.end()),
                                     unconfirmed, sheet.unspecified});
  }
  std::stable_sort(out.begin(), out.end(), [](const TouchSpecification& a, const TouchSpecification& b) {
    return a.source.text() < b.source.text();
  });
  return out;
}

std::vector<TouchSpecification> DisplayModelCatalog::documentedSpecifications(std::optional<DisplayModelKey> key,
                                                                              std::string_view name) const {
  // By key, when the key (or the variant the name picks under it) identifies one model.
  if (key && recordsFor(*key)) {
    const auto variant = catalogForNamedVariant(key, name);
    const DisplayModelCatalog& scope = variant ? *variant : *this;
    if (scope.matchedRecord(*key)) return scope.touchSpecifications(*key, false);
  }

  // By name.
  const auto found = namedModelRecords(key, name, false);
  if (found.labels.empty()) return {};
  if (std::any_of(found.family.begin(), found.family.end(), [](const Record* r) { return r->touchscreen == false; })) {
    return {};
  }
  std::map<std::string, std::vector<Record>> labelGroups;
  for (const Record* r : found.labels) labelGroups[upperEdidID(*r)].push_back(*r);
  // A listed manufacturer whose records under several EDID identities carry the name: which one
  // this display is cannot be told.
  if (key && labelGroups.size() > 1) return {};

  // Each group's EDID ID names one key (its letters are capitals and its hexadecimal digits are
  // read without regard to case), so the keys the rules visit are found directly, in key order.
  std::map<DisplayModelKey, const std::vector<Record>*> groupsByKey;
  for (const auto& [id, group] : labelGroups) {
    const auto groupKey = keyForEdidID(id);
    const auto* list = groupKey ? recordsFor(*groupKey) : nullptr;
    if (list && upperEdidID(list->front()) == id) groupsByKey.emplace(*groupKey, &group);
  }

  std::optional<std::vector<TouchSpecification>> kept;
  for (const auto& [groupKey, group] : groupsByKey) {
    if (!hasTouchEvidenceForNumberedVariants(*group)) return {};
    const auto& keyRecords = *recordsFor(groupKey);
    const bool oneNumber = distinctManufacturerNumbers(keyRecords).size() == 1;
    std::vector<Record> selected;
    bool flagged = false;
    for (const auto& r : keyRecords) {
      const bool inFamily = std::any_of(found.family.begin(), found.family.end(), [&](const Record* f) { return *f == r; });
      if (!inFamily) continue;
      flagged = flagged || r.variantIdentityUnconfirmed == true;
      if (oneNumber || std::find(group->begin(), group->end(), r) != group->end()) selected.push_back(r);
    }
    if (selected.empty()) return {};
    DisplayModelCatalog only;
    only.records_.emplace(groupKey, std::move(selected));
    auto sheets = only.touchSpecifications(groupKey, flagged);
    if (sheets.empty()) return {};
    // Identities that document the model differently leave its documentation unsettled.
    if (kept && *kept != sheets) return {};
    kept = std::move(sheets);
  }
  return kept.value_or(std::vector<TouchSpecification>{});
}

std::optional<std::int64_t> DisplayModelCatalog::documentedMaximum(std::span<const TouchSpecification> sheets) {
  std::optional<std::int64_t> maximum;
  for (const auto& s : sheets) {
    if (s.variantIdentityUnconfirmed || s.includesUnspecifiedMaximum || s.maximumContactCounts.empty()) {
      return std::nullopt;
    }
    for (const auto count : s.maximumContactCounts) {
      if (maximum && *maximum != count) return std::nullopt;
      maximum = count;
    }
  }
  return maximum;
}

}  // namespace orvelo
