// Matching a display's model key and name against the display model catalog. See the matching
// section of DisplayModelCatalog.h for the contract; the comments here say why each rule is
// there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>

#include "routing/DisplayModelCatalog.h"
#include "routing/UnicodeText.h"

namespace orvelo {
namespace {

using Record = DisplayModelCatalog::Record;
using unicode_text::collapsedWhiteSpace;
using unicode_text::sameName;
using unicode_text::sameNumber;

// The set of touchscreen claims the records make: true, false, both or neither.
struct Claims {
  bool touch = false;
  bool nonTouch = false;
  bool disagree() const { return touch && nonTouch; }
};

Claims claimsOf(std::span<const Record> records) {
  Claims claims;
  for (const auto& r : records) {
    if (r.touchscreen == true) claims.touch = true;
    if (r.touchscreen == false) claims.nonTouch = true;
  }
  return claims;
}

// A record's brand and model as normalized labels: the ones its catalog worked out, or, for a
// record made by hand, worked out now into `scratch`.
std::string_view brandLabel(const Record& r, std::string& scratch) {
  if (!r.normalizedLabels.brand.empty()) return r.normalizedLabels.brand;
  scratch = collapsedWhiteSpace(r.brand);
  return scratch;
}
std::string_view modelLabel(const Record& r, std::string& scratch) {
  if (!r.normalizedLabels.model.empty()) return r.normalizedLabels.model;
  scratch = collapsedWhiteSpace(r.model);
  return scratch;
}

// Record::matches between two records.
bool sameModel(const Record& a, const Record& b) {
  std::string scratch[4];
  return sameName(brandLabel(a, scratch[0]), brandLabel(b, scratch[1])) &&
         sameName(modelLabel(a, scratch[2]), modelLabel(b, scratch[3]));
}

bool allNameOneModel(std::span<const Record> records) {
  return std::all_of(records.begin(), records.end(), [&](const Record& r) { return sameModel(r, records.front()); });
}

// Eight bytes at a time: name lookups scan every label of the records they search.
bool isAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// A label and whether it is pure ASCII, worked out once for the many comparisons a name lookup
// makes with it.
struct ScannedLabel {
  std::string_view text;
  bool ascii;
  explicit ScannedLabel(std::string_view t) : text(t), ascii(isAscii(t)) {}
};

// sameName for two ASCII texts: case folding is the one-to-one ASCII lower-casing there.
bool asciiSameLabel(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// (brand, one space, candidate) is the same name as `name`. Name lookups run this for every
// record of a manufacturer, so ASCII texts (where case folding keeps lengths) are compared in
// place instead of joined first, and the lengths first of all.
bool joinedIs(const ScannedLabel& brand, const ScannedLabel& candidate, const ScannedLabel& name) {
  if (brand.ascii && candidate.ascii && name.ascii) {
    const std::string_view text = name.text;
    const std::size_t cut = brand.text.size();
    return text.size() == cut + 1 + candidate.text.size() && text[cut] == ' ' &&
           asciiSameLabel(text.substr(0, cut), brand.text) && asciiSameLabel(text.substr(cut + 1), candidate.text);
  }
  std::string joined;
  joined.reserve(brand.text.size() + 1 + candidate.text.size());
  joined.append(brand.text).append(" ").append(candidate.text);
  return sameName(joined, name.text);
}

bool contains(const std::vector<const Record*>& list, const Record& r) {
  return std::any_of(list.begin(), list.end(), [&](const Record* p) { return *p == r; });
}

}  // namespace

bool DisplayModelCatalog::Record::matches(std::string_view otherBrand, std::string_view otherModel) const {
  std::string scratch[2];
  return sameName(brandLabel(*this, scratch[0]), collapsedWhiteSpace(otherBrand)) &&
         sameName(modelLabel(*this, scratch[1]), collapsedWhiteSpace(otherModel));
}

bool DisplayModelCatalog::hasTouchEvidence(const Record& record) {
  return record.touchscreen == true && record.touchSpecification && isHTTPSResource(*record.touchSpecification);
}

std::vector<std::string> DisplayModelCatalog::distinctManufacturerNumbers(std::span<const Record> list) {
  std::vector<std::string> numbers;
  for (const auto& r : list) {
    if (!r.manufacturerModelNumber) continue;
    auto upper = unicode_text::upperCased(*r.manufacturerModelNumber);
    if (std::find(numbers.begin(), numbers.end(), upper) == numbers.end()) numbers.push_back(std::move(upper));
  }
  return numbers;
}

std::string DisplayModelCatalog::upperEdidID(const Record& record) {
  std::string id = record.edidID;
  for (auto& c : id) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return id;
}

const std::vector<DisplayModelCatalog::Record>* DisplayModelCatalog::recordsFor(DisplayModelKey key) const {
  const auto it = records_.find(key);
  if (it == records_.end() || it->second.empty()) return nullptr;
  return &it->second;
}

const DisplayModelCatalog::Record* DisplayModelCatalog::matchedRecord(DisplayModelKey key) const {
  const auto* list = recordsFor(key);
  if (!list) return nullptr;
  // A key shared by different models, or by touch and non-touch variants, identifies nothing.
  if (!allNameOneModel(*list) || claimsOf(*list).disagree()) return nullptr;
  for (const auto& r : *list) {
    if (hasTouchEvidence(r)) return &r;
  }
  for (const auto& r : *list) {
    if (r.touchscreen.has_value()) return &r;
  }
  return &list->front();
}

std::optional<DisplayModelCatalog::Record> DisplayModelCatalog::match(DisplayModelKey key) const {
  const auto* record = matchedRecord(key);
  if (!record) return std::nullopt;
  return *record;
}

bool DisplayModelCatalog::variantIdentityUnconfirmed(DisplayModelKey key) const {
  const auto* list = recordsFor(key);
  if (!list) return false;
  if (std::any_of(list->begin(), list->end(), [](const Record& r) { return r.variantIdentityUnconfirmed == true; })) {
    return true;
  }
  return distinctManufacturerNumbers(*list).size() > 1;
}

std::optional<std::string> DisplayModelCatalog::confirmedManufacturerNumber(DisplayModelKey key) const {
  if (!matchedRecord(key) || variantIdentityUnconfirmed(key)) return std::nullopt;
  for (const auto& r : *recordsFor(key)) {
    if (r.manufacturerModelNumber) return r.manufacturerModelNumber;
  }
  return std::nullopt;
}

std::string DisplayModelCatalog::presentationName(std::optional<DisplayModelKey> key,
                                                  std::string_view systemName) const {
  if (!key || variantIdentityUnconfirmed(*key)) return std::string(systemName);
  const auto* matched = matchedRecord(*key);
  if (!matched) return std::string(systemName);
  const std::string catalogName = matched->brand + " " + matched->model;

  const Record* numbered = nullptr;
  for (const auto& r : *recordsFor(*key)) {
    if (r.manufacturerModelNumber) {
      numbered = &r;
      break;
    }
  }
  if (!numbered) return catalogName;
  const std::string& number = *numbered->manufacturerModelNumber;
  if (sameName(number, collapsedWhiteSpace(matched->model))) return catalogName;
  // The system already shows the maker's number (alone or after the brand): keep its name, which
  // tells the variant apart where "brand model" would not.
  const std::string shown = collapsedWhiteSpace(systemName);
  if (sameName(collapsedWhiteSpace(number), shown) ||
      sameName(collapsedWhiteSpace(matched->brand + " " + number), shown)) {
    return std::string(systemName);
  }
  return catalogName;
}

DisplayModelCatalog::NamedModelRecords DisplayModelCatalog::namedModelRecords(
    std::optional<DisplayModelKey> key, std::string_view name, bool allowManufacturerNumberSuggestion) const {
  const std::string wanted = collapsedWhiteSpace(name);
  if (wanted.empty()) return {};

  // The records searched, walked in place rather than gathered: on a desktop whose names match
  // nothing, as on nearly every frame, the lookup allocates nothing.
  const std::vector<Record>* list = key ? recordsFor(*key) : nullptr;
  auto first = records_.end();
  auto last = records_.end();
  bool bareNamesAllowed = false;
  if (list) {
    const bool uniform = allNameOneModel(*list) && !claimsOf(*list).disagree() &&
                         distinctManufacturerNumbers(*list).size() <= 1;
    if (uniform) return {};  // the key alone decides; callers use match()
    bareNamesAllowed = true;
  } else {
    // An unlisted key still names its manufacturer: search that maker's keys, which sort
    // together; without a key search everything.
    first = records_.begin();
    if (key) {
      first = records_.lower_bound(DisplayModelKey{key->manufacturer, 0});
      last = key->manufacturer == 0xFFFF ? records_.end()
                                         : records_.lower_bound(DisplayModelKey{
                                               static_cast<std::uint16_t>(key->manufacturer + 1), 0});
    }
  }
  // Calls `visit` on each searched record in order until it answers true; answers whether one did.
  const auto anySearched = [&](const auto& visit) {
    if (list) return std::any_of(list->begin(), list->end(), [&](const Record& r) { return visit(&r); });
    for (auto it = first; it != last; ++it) {
      for (const auto& r : it->second) {
        if (visit(&r)) return true;
      }
    }
    return false;
  };
  // A bare maker's number is a suggestion only under a key, when the caller accepts one and
  // some searched record carries exactly that number.
  if (!list) {
    bareNamesAllowed = key && allowManufacturerNumberSuggestion && anySearched([&](const Record* r) {
                         return r->manufacturerModelNumber && sameName(*r->manufacturerModelNumber, wanted);
                       });
  }

  NamedModelRecords found;
  std::string scratch[2];
  const ScannedLabel wantedLabel(wanted);
  (void)anySearched([&](const Record* r) {
    const ScannedLabel brand(brandLabel(*r, scratch[0]));
    const auto isMatch = [&](std::string_view candidate) {
      return (bareNamesAllowed && sameName(candidate, wanted)) || joinedIs(brand, ScannedLabel(candidate), wantedLabel);
    };
    if (isMatch(modelLabel(*r, scratch[1])) || (r->manufacturerModelNumber && isMatch(*r->manufacturerModelNumber))) {
      found.labels.push_back(r);
    }
    return false;
  });
  if (found.labels.empty()) return {};
  const Record& lead = *found.labels.front();
  // Record::matches against the lead, with the lead's labels normalised once.
  const std::string leadBrand = collapsedWhiteSpace(lead.brand);
  const std::string leadModel = collapsedWhiteSpace(lead.model);
  const auto sameModelAsLead = [&](const Record* r) {
    return sameName(brandLabel(*r, scratch[0]), leadBrand) && sameName(modelLabel(*r, scratch[1]), leadModel);
  };
  // Labels of different models mean the name is ambiguous: claim nothing.
  if (!std::all_of(found.labels.begin(), found.labels.end(), sameModelAsLead)) return {};
  (void)anySearched([&](const Record* r) {
    if (sameModelAsLead(r)) found.family.push_back(r);
    return false;
  });

  // Variant narrowing: when the name is one variant's maker's number (alone or after the brand)
  // and not the model name, the family keeps that variant and the records without a number.
  if (!lead.manufacturerModelNumber) return found;
  const std::string& number = *lead.manufacturerModelNumber;
  const bool labelsShareNumber = std::all_of(found.labels.begin(), found.labels.end(), [&](const Record* r) {
    return r->manufacturerModelNumber && sameNumber(*r->manufacturerModelNumber, number);
  });
  const ScannedLabel leadBrandLabel(leadBrand);
  const bool namesNumber = sameName(wanted, number) || joinedIs(leadBrandLabel, ScannedLabel(number), wantedLabel);
  const bool namesModel =
      sameName(wanted, leadModel) || joinedIs(leadBrandLabel, ScannedLabel(leadModel), wantedLabel);
  if (labelsShareNumber && namesNumber && !namesModel) {
    std::erase_if(found.family, [&](const Record* r) {
      return r->manufacturerModelNumber && !sameName(*r->manufacturerModelNumber, number);
    });
  }
  return found;
}

bool DisplayModelCatalog::hasTouchEvidenceForNumberedVariants(std::span<const Record> list) {
  const auto numbers = distinctManufacturerNumbers(list);
  if (numbers.size() <= 1) return true;
  return std::all_of(numbers.begin(), numbers.end(), [&](const std::string& number) {
    return std::any_of(list.begin(), list.end(), [&](const Record& r) {
      return hasTouchEvidence(r) && r.manufacturerModelNumber && unicode_text::upperCased(*r.manufacturerModelNumber) == number;
    });
  });
}

std::optional<DisplayModelCatalog> DisplayModelCatalog::catalogForNamedVariant(std::optional<DisplayModelKey> key,
                                                                                std::string_view name) const {
  const auto* list = key ? recordsFor(*key) : nullptr;
  if (!list || distinctManufacturerNumbers(*list).size() <= 1) return std::nullopt;
  const auto found = namedModelRecords(key, name, false);
  const auto numbered = std::find_if(found.labels.begin(), found.labels.end(),
                                     [](const Record* r) { return r->manufacturerModelNumber.has_value(); });
  if (numbered == found.labels.end()) return std::nullopt;
  const std::string& number = *(*numbered)->manufacturerModelNumber;

  DisplayModelCatalog variant;
  std::vector<Record> kept;
  for (const Record* r : found.family) {
    if (r->manufacturerModelNumber) {
      if (!sameNumber(*r->manufacturerModelNumber, number)) return std::nullopt;
      kept.push_back(*r);
      continue;
    }
    // A record without a number may stay beside the variant only when it says nothing that could
    // belong to another variant.
    const bool silent = !r->touchscreen && !r->touchSpecification && r->contactCounts().empty() &&
                        r->variantIdentityUnconfirmed != true;
    if (!silent) return std::nullopt;
  }
  if (kept.empty()) return std::nullopt;
  variant.records_.emplace(*key, std::move(kept));
  return variant;
}

std::optional<DisplayModelCatalog::Record> DisplayModelCatalog::namedModelForDeclarations(DisplayModelKey key,
                                                                                          std::string_view name) const {
  if (!recordsFor(key) || matchedRecord(key)) return std::nullopt;
  const auto found = namedModelRecords(key, name, false);
  if (found.labels.empty()) return std::nullopt;
  return *found.labels.front();
}

std::optional<DisplayModelCatalog::NamedTouchscreenModel> DisplayModelCatalog::namedTouchscreenModel(
    std::optional<DisplayModelKey> key, std::string_view name, std::optional<std::int64_t> observedMaximumContacts) const {
  const auto found = namedModelRecords(key, name, true);
  if (found.labels.empty()) return std::nullopt;
  if (std::any_of(found.family.begin(), found.family.end(), [](const Record* r) { return r->touchscreen == false; })) {
    return std::nullopt;
  }

  // Every EDID identity the labels span must document its numbered variants as touchscreens.
  std::map<std::string, std::vector<Record>> labelGroups;
  for (const Record* r : found.labels) labelGroups[upperEdidID(*r)].push_back(*r);
  for (const auto& [id, group] : labelGroups) {
    if (!hasTouchEvidenceForNumberedVariants(group)) return std::nullopt;
  }
  std::set<std::string> unconfirmedIDs;
  for (const Record* r : found.family) {
    if (r->variantIdentityUnconfirmed == true) unconfirmedIDs.insert(upperEdidID(*r));
  }

  std::set<std::string> acceptedIDs;
  for (const Record* r : found.family) {
    const std::string id = upperEdidID(*r);
    if (!labelGroups.contains(id) || !hasTouchEvidence(*r)) continue;
    if (!contains(found.labels, *r)) {
      // A family record the name did not spell out stands in only when its EDID identity has no
      // other variant it could be confused with.
      const auto identityKey = keyForEdidID(r->edidID);
      const auto* identityRecords = identityKey ? recordsFor(*identityKey) : nullptr;
      if (!identityRecords || distinctManufacturerNumbers(*identityRecords).size() != 1) continue;
    }
    const auto counts = r->contactCounts();
    const bool fitsObserved = !observedMaximumContacts || counts.empty() || unconfirmedIDs.contains(id) ||
                              *std::max_element(counts.begin(), counts.end()) >= *observedMaximumContacts;
    if (fitsObserved) acceptedIDs.insert(id);
  }
  if (acceptedIDs.size() != labelGroups.size()) return std::nullopt;

  const std::string wanted = collapsedWhiteSpace(name);
  const bool byNumber = key && !recordsFor(*key) &&
                        std::any_of(found.labels.begin(), found.labels.end(), [&](const Record* r) {
                          return r->manufacturerModelNumber && sameName(*r->manufacturerModelNumber, wanted);
                        });
  return NamedTouchscreenModel{*found.labels.front(), byNumber};
}

std::optional<DisplayModelCatalog::NonTouchEvidence> DisplayModelCatalog::nonTouchEvidence(
    std::optional<DisplayModelKey> key, std::string_view name) const {
  if (key) {
    const auto* matched = matchedRecord(*key);
    if (matched && matched->touchscreen == false && !variantIdentityUnconfirmed(*key)) return NonTouchEvidence::edidModel;
    if (const auto variant = catalogForNamedVariant(key, name)) {
      const auto* variantRecord = variant->matchedRecord(*key);
      if (variantRecord && variantRecord->touchscreen == false && !variant->variantIdentityUnconfirmed(*key)) {
        return NonTouchEvidence::displayName;
      }
    }
  }
  const auto found = namedModelRecords(key, name, false);
  const bool allNonTouch =
      !found.family.empty() && std::all_of(found.family.begin(), found.family.end(), [](const Record* r) {
        return r->touchscreen == false && r->variantIdentityUnconfirmed != true;
      });
  if (allNonTouch) return NonTouchEvidence::displayName;
  return std::nullopt;
}

}  // namespace orvelo
