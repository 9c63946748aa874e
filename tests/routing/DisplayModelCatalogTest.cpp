/*
 * Tests DisplayModelCatalog: building it from Record entries in tolerant or strict mode, reading a
 * DisplayModelKey from a seven-character EDID ID, decoding a JSON list and loading one from a
 * folder. touchRecord gives a record that both modes accept, and each case changes one thing in a
 * copy of it. acceptedIn builds a catalog from that single record and tells the two outcomes
 * apart: a tolerant build drops a bad record and still succeeds, while a strict build fails as a
 * whole with invalidCatalog.
 */
#include "routing/DisplayModelCatalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Record = DisplayModelCatalog::Record;

// Throws rather than return an empty value, so a fixture URL that does not parse ends the test
// that uses it.
Url url(const char* text) {
  auto parsed = Url::parse(text);
  if (!parsed) throw std::runtime_error(text);
  return *parsed;
}

// Sets only the fields every list needs; the touch fields stay unset, which both modes accept.
Record record(std::string edidID, std::string brand = "Brand", std::string model = "Model") {
  Record r;
  r.edidID = std::move(edidID);
  r.brand = std::move(brand);
  r.model = std::move(model);
  r.source = url("https://example.com/facts");
  return r;
}

// A record with contact counts that a signed list accepts.
Record touchRecord() {
  Record r = record("ZZZ0001");
  r.touchscreen = true;
  r.touchSpecification = url("https://example.com/touch");
  r.declaredMaximumContacts = 10;
  return r;
}

struct Defect {
  const char* name;
  std::function<void(Record&)> apply;
};

// Returns false when a strict build fails and when a tolerant build leaves no records. A tolerant
// build that fails is itself reported as a test failure.
bool acceptedIn(const Record& r, bool strict) {
  const std::vector<Record> entries{r};
  const auto catalog = DisplayModelCatalog::fromEntries(entries, strict);
  if (!catalog) {
    EXPECT_EQ(catalog.error(), CatalogError::invalidCatalog);
    EXPECT_TRUE(strict) << "a tolerant build never fails";
    return false;
  }
  return !catalog->records().empty();
}

TEST(DisplayModelCatalogTest, KeyPacksLettersAndReadsProductDigits) {
  // Three upper-case letters, A=1 to Z=26, go into bits 10, 5 and 0, and four hex digits of either
  // case give the product: ABC12ef gives (1 << 10) | (2 << 5) | 3 and 0x12EF.
  EXPECT_EQ(DisplayModelCatalog::keyForEdidID("ABC12ef"), (DisplayModelKey{(1 << 10) | (2 << 5) | 3, 0x12EF}));
  EXPECT_EQ(DisplayModelCatalog::keyForEdidID("ZZZ0000"), (DisplayModelKey{(26 << 10) | (26 << 5) | 26, 0}));
  // A lower-case letter, a digit among the letters, a non-hex digit, a space, or any length other
  // than seven gives nothing.
  for (const char* bad : {"aBC1234", "ABC123", "ABC12345", "ABC12G4", "AB11234", "ABC 123", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DisplayModelCatalog::keyForEdidID(bad).has_value());
  }
}

// These defects break rules that hold in both modes: a tolerant build skips the record and a
// strict one refuses the catalog.
TEST(DisplayModelCatalogTest, BasicRulesSkipInBuiltInListsAndRefuseSignedOnes) {
  const std::vector<Defect> defects = {
      {"lower-case manufacturer letter", [](Record& r) { r.edidID = "zZZ0001"; }},
      {"six-character EDID ID", [](Record& r) { r.edidID = "ZZZ001"; }},
      {"eight-character EDID ID", [](Record& r) { r.edidID = "ZZZ00001"; }},
      {"non-hexadecimal product digit", [](Record& r) { r.edidID = "ZZZ000G"; }},
      {"http source", [](Record& r) { r.source = url("http://example.com/facts"); }},
      {"source without host", [](Record& r) { r.source = url("https:///facts"); }},
      {"relative source", [](Record& r) { r.source = url("facts.html"); }},
      {"blank brand", [](Record& r) { r.brand = "   "; }},
      {"model of line breaks", [](Record& r) { r.model = "\n\t"; }},
  };
  for (const auto& defect : defects) {
    SCOPED_TRACE(defect.name);
    Record r = touchRecord();
    defect.apply(r);
    EXPECT_FALSE(acceptedIn(r, false));
    EXPECT_FALSE(acceptedIn(r, true));
  }
  // Spaces around the brand and an upper-case scheme pass even a strict build, and the brand is
  // kept as given, not trimmed.
  Record spaced = touchRecord();
  spaced.brand = "  Brand  ";
  spaced.source = url("HTTPS://example.com/facts");
  const std::vector<Record> entries{spaced};
  const auto catalog = DisplayModelCatalog::fromEntries(entries, true);
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->records().begin()->second[0].brand, "  Brand  ");
}

// These rules decide only strict builds, and a tolerant build keeps every such record. Contact
// counts must be 1 to 255 and need touchscreen set to true and an https data sheet. A data sheet
// must be https even without counts. A maker's number is 1 to 64 letters, digits or hyphens.
TEST(DisplayModelCatalogTest, SignedListRulesApplyOnlyInStrictMode) {
  struct Case {
    const char* name;
    std::function<void(Record&)> apply;
    bool validForSigned;
  };
  const std::vector<Case> cases = {
      {"as built", [](Record&) {}, true},
      {"nothing stated", [](Record& r) { r = record("ZZZ0001"); }, true},
      {"declared 1", [](Record& r) { r.declaredMaximumContacts = 1; }, true},
      {"declared 255", [](Record& r) { r.declaredMaximumContacts = 255; }, true},
      {"declared 0", [](Record& r) { r.declaredMaximumContacts = 0; }, false},
      {"declared 256", [](Record& r) { r.declaredMaximumContacts = 256; }, false},
      {"variant count out of range", [](Record& r) { r.variantMaximumContacts = std::vector<std::int64_t>{10, 0}; }, false},
      {"counts without touchscreen", [](Record& r) { r.touchscreen.reset(); }, false},
      {"counts on a non-touch model", [](Record& r) { r.touchscreen = false; }, false},
      {"counts without a data sheet", [](Record& r) { r.touchSpecification.reset(); }, false},
      {"http data sheet", [](Record& r) { r.touchSpecification = url("http://example.com/touch"); }, false},
      {"data sheet without counts must still be https",
       [](Record& r) { r = record("ZZZ0001"); r.touchSpecification = url("ftp://example.com/t"); }, false},
      {"maker's number of 64", [](Record& r) { r.manufacturerModelNumber = std::string(64, 'A'); }, true},
      {"maker's number of 65", [](Record& r) { r.manufacturerModelNumber = std::string(65, 'A'); }, false},
      {"maker's number with letters, digits, hyphen", [](Record& r) { r.manufacturerModelNumber = "Ab-09"; }, true},
      {"maker's number with space", [](Record& r) { r.manufacturerModelNumber = "AB 1"; }, false},
      {"maker's number with dot", [](Record& r) { r.manufacturerModelNumber = "AB.1"; }, false},
      {"maker's number with underscore", [](Record& r) { r.manufacturerModelNumber = "AB_1"; }, false},
      {"empty maker's number", [](Record& r) { r.manufacturerModelNumber = ""; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = touchRecord();
    c.apply(r);
    // isValidForSignedCatalog must agree with what a strict build does with the same record.
    EXPECT_EQ(r.isValidForSignedCatalog(), c.validForSigned);
    EXPECT_EQ(acceptedIn(r, true), c.validForSigned);
    EXPECT_TRUE(acceptedIn(r, false));
  }
}

// Hex digits are read without regard to case, so ZZZ00ab and ZZZ00AB share one key whose records
// keep list order. The record with the malformed ID is skipped, which leaves two keys in all.
TEST(DisplayModelCatalogTest, RecordsShareAKeyInListOrder) {
  const std::vector<Record> entries{record("ZZZ00ab", "First"), record("ZZZ0001"), record("ZZZ00AB", "Second"),
                                    record("bad", "Skipped")};
  const auto catalog = DisplayModelCatalog::fromEntries(entries, false);
  ASSERT_TRUE(catalog.has_value());
  ASSERT_EQ(catalog->records().size(), 2u);
  const auto& shared = catalog->records().at(*DisplayModelCatalog::keyForEdidID("ZZZ00AB"));
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].brand, "First");
  EXPECT_EQ(shared[1].brand, "Second");
}

// Variant counts come first and the declared maximum last, with duplicates kept: {10, 20} and 10
// give {10, 20, 10}.
TEST(DisplayModelCatalogTest, ContactCountsListVariantsThenTheDeclaredMaximum) {
  Record r = record("ZZZ0001");
  EXPECT_TRUE(r.contactCounts().empty());
  r.variantMaximumContacts = std::vector<std::int64_t>{10, 20};
  r.declaredMaximumContacts = 10;
  EXPECT_EQ(r.contactCounts(), (std::vector<std::int64_t>{10, 20, 10}));
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Decoding is strict about JSON shape and types while the record rules stay tolerant. A missing
// source, an unparseable URL, a wrong value type, a top level that is not an array, or broken text
// fails the whole list, while an http source drops only its own record.
TEST(DisplayModelCatalogTest, BuiltInListDecodesStrictlyAndBuildsTolerantly) {
  const auto empty = DisplayModelCatalog::fromBuiltInList(bytes("[]"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->records().empty());

  // An unknown key such as future and a null touchscreen are both accepted.
  const auto mixed = DisplayModelCatalog::fromBuiltInList(bytes(R"([
    {"edidID": "ZZZ0001", "brand": "B", "model": "M", "source": "https://example.com/a",
     "touchscreen": null, "future": {"x": 1}},
    {"edidID": "ZZZ0002", "brand": "B", "model": "M", "source": "http://example.com/b"},
    {"edidID": "ZZZ0003", "brand": "B", "model": "M", "source": "https://example.com/c",
     "declaredMaximumContacts": 400}
  ])"));
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->records().size(), 2u);  // the http record is skipped; the signed-only rule does not apply

  for (const char* text : {
           R"([{"edidID": "ZZZ0001", "brand": "B", "model": "M"}])",
           R"([{"edidID": "ZZZ0001", "brand": "B", "model": "M", "source": "https://exa mple.com"}])",
           R"([{"edidID": "ZZZ0001", "brand": "B", "model": 7, "source": "https://example.com"}])",
           R"([{"edidID": "ZZZ0001", "brand": "B", "model": "M", "source": "https://e.com", "touchscreen": 1}])",
           R"({"edidID": "ZZZ0001"})",
           "[",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DisplayModelCatalog::fromBuiltInList(bytes(text)).has_value());
  }
}

// loadBuiltIn reads display-models.json from the given folder and fails while the file is absent.
TEST(DisplayModelCatalogTest, LoadsFromTheCompatibilityFolder) {
  testing::TemporaryFolder folder;
  EXPECT_FALSE(DisplayModelCatalog::loadBuiltIn(folder.path()).has_value());
  std::ofstream(folder / "display-models.json") << R"([{"edidID": "ZZZ0001", "brand": "B", "model": "M",
                                                       "source": "https://example.com/a"}])";
  const auto loaded = DisplayModelCatalog::loadBuiltIn(folder.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->records().size(), 1u);

  const auto& shipped = DisplayModelCatalog::bundled();
  ASSERT_TRUE(shipped.has_value());
  EXPECT_FALSE(shipped->records().empty());
  // bundled refers to the same object on every call, as the address comparison requires.
  EXPECT_EQ(&shipped, &DisplayModelCatalog::bundled());
}

// Each field is written under the key shown, false flags included, and toString gives an enum case
// its own name.
TEST(DisplayModelCatalogTest, TouchSpecificationWritesEveryKey) {
  const DisplayModelCatalog::TouchSpecification sheet{url("https://example.com/t"), {5, 10}, false, true};
  const nlohmann::json encoded = sheet;
  EXPECT_EQ(encoded, (nlohmann::json{{"source", "https://example.com/t"},
                                     {"maximumContactCounts", {5, 10}},
                                     {"variantIdentityUnconfirmed", false},
                                     {"includesUnspecifiedMaximum", true}}));
  EXPECT_EQ(toString(DisplayModelCatalog::NonTouchEvidence::displayName), "displayName");
}

}  // namespace
}  // namespace orvelo
