/*
 * Checks how Display::make turns a DisplayInfo and an optional model catalog into a support
 * record, comparing the JSON it encodes to in with an expected object. Each case changes the model
 * key, the system name, the built-in flag, the catalog or the frame, and so selects one catalog
 * rule. These rules decide whether a catalog model, a hint, a single touch sheet or a list of
 * sheets appears, and which contact maxima are declared.
 */
#include "diagnostics/SupportEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"
#include "routing/DisplayInfo.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using Display = SupportPackageEnvironment::Display;

// One record per rule: a touchscreen with a maker's number, one whose data sheet is a plain web
// link, one documented by three sheets, a non-touch model, and a key shared by a touch and a
// non-touch variant told apart by their maker's numbers.
constexpr std::string_view kCatalog = R"([
  {"edidID": "ZZZ0001", "brand": "Acme", "model": "Touch 24", "manufacturerModelNumber": "T24-X",
   "source": "https://example.com/t24", "touchscreen": true,
   "touchSpecification": "https://example.com/t24/touch", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0002", "brand": "Acme", "model": "Plain 27", "source": "https://example.com/p27",
   "touchscreen": true, "touchSpecification": "http://example.com/p27/touch", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0003", "brand": "Acme", "model": "Multi 32", "source": "https://example.com/m32",
   "touchscreen": true, "touchSpecification": "https://example.com/m32/a", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0003", "brand": "Acme", "model": "Multi 32", "source": "https://example.com/m32",
   "touchscreen": true, "touchSpecification": "https://example.com/m32/b", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0003", "brand": "Acme", "model": "Multi 32", "source": "https://example.com/m32",
   "touchscreen": true, "touchSpecification": "https://example.com/m32/c", "declaredMaximumContacts": 20},
  {"edidID": "ZZZ0004", "brand": "Acme", "model": "Office 24", "source": "https://example.com/o24",
   "touchscreen": false},
  {"edidID": "ZZZ0005", "brand": "Acme", "model": "Duo 24", "manufacturerModelNumber": "DU24-T",
   "source": "https://example.com/duo", "touchscreen": true,
   "touchSpecification": "https://example.com/duo/touch", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0005", "brand": "Acme", "model": "Duo 24", "manufacturerModelNumber": "DU24-N",
   "source": "https://example.com/duo", "touchscreen": false}
])";

// The catalog is built once from kCatalog and shared by reference across every case that asks for
// it.
TEST(SupportPackageEnvironment, DisplayRecordFollowsTheCatalogRules) {
  const auto catalog = testing::catalogFromList(kCatalog);
  struct Case {
    const char* name;
    std::optional<std::string_view> edidID;
    std::string systemName;
    std::optional<bool> builtin;
    bool withCatalog;
    const char* expected;  // the record's JSON; 27482 is "ZZZ", three 5-bit letter codes of 26
    // The default frame counts as usable; the first case overrides it with a zero-width frame,
    // which makes hasUsableDisplayFrame false.
    Rect frame = Rect(0, 0, 1920, 1080);
  };
  // The expected records show the rules. Without a key, the code and identity fields are left out;
  // the product code follows the key's digits (ZZZ0003 gives 3). isBuiltin is omitted when the
  // flag is unknown. A name hint appears only when the key finds no catalog entry, and not for a
  // built-in display. A key match with one sheet gives catalogTouchSpecification but no sheet
  // list. Sheets of 10, 10 and 20 give no declared maximum and the distinct maxima [10, 20]. For
  // the shared key, the system name's maker's number picks the touch variant.
  const std::vector<Case> cases = {
      {"no catalog: only the display's own facts", "ZZZ0001", "Acme Touch 24", false, false,
       R"({"hasUsableDisplayFrame": false, "manufacturerCode": 27482, "productCode": 1, "rotationDegrees": 90,
           "isBuiltin": false})",
       Rect(0, 0, 0, 1080)},
      {"matched touchscreen with one plain sheet: the sheet is not listed", "ZZZ0001", "Acme Touch 24", false, true,
       R"({"hasUsableDisplayFrame": true, "manufacturerCode": 27482, "productCode": 1, "rotationDegrees": 90,
           "isBuiltin": false, "catalogModel": "Acme Touch 24", "catalogEDIDSource": "https://example.com/t24",
           "catalogVariantIdentityUnconfirmed": false, "catalogTouchSpecification": "https://example.com/t24/touch",
           "manufacturerDeclaredMaximumContacts": 10})"},
      {"no key: hint and the same sheet found by name, listed", std::nullopt, "Acme Touch 24", std::nullopt, true,
       R"({"hasUsableDisplayFrame": true, "rotationDegrees": 90,
           "catalogModelHint": {"model": "Acme Touch 24", "basis": "displayName"},
           "touchSpecificationMatchedByName": true, "manufacturerDeclaredMaximumContacts": 10,
           "catalogTouchSpecifications": [{"source": "https://example.com/t24/touch", "maximumContactCounts": [10],
             "variantIdentityUnconfirmed": false, "includesUnspecifiedMaximum": false}]})"},
      {"built-in display under an unlisted key: no hint", "ZZZ0009", "Acme Touch 24", true, true,
       R"({"hasUsableDisplayFrame": true, "manufacturerCode": 27482, "productCode": 9, "rotationDegrees": 90,
           "isBuiltin": true, "touchSpecificationMatchedByName": true, "manufacturerDeclaredMaximumContacts": 10,
           "catalogTouchSpecifications": [{"source": "https://example.com/t24/touch", "maximumContactCounts": [10],
             "variantIdentityUnconfirmed": false, "includesUnspecifiedMaximum": false}]})"},
      {"the maker's number in any case under an unlisted key", "ZZZ0009", "t24-x", false, true,
       R"({"hasUsableDisplayFrame": true, "manufacturerCode": 27482, "productCode": 9, "rotationDegrees": 90,
           "isBuiltin": false, "catalogModelHint": {"model": "Acme Touch 24", "basis": "manufacturerNumber"}})"},
      {"a plain web link is not a touch data sheet", "ZZZ0002", "P27", false, true,
       R"({"hasUsableDisplayFrame": true, "manufacturerCode": 27482, "productCode": 2, "rotationDegrees": 90,
           "isBuiltin": false, "catalogModel": "Acme Plain 27", "catalogEDIDSource": "https://example.com/p27",
           "catalogVariantIdentityUnconfirmed": false})"},
      {"sheets of 10, 10 and 20: no declared maximum, two variant maxima", "ZZZ0003", "M32", false, true,
       R"({"hasUsableDisplayFrame": true, "manufacturerCode": 27482, "productCode": 3, "rotationDegrees": 90,
           "isBuiltin": false, "catalogModel": "Acme Multi 32", "catalogEDIDSource": "https://example.com/m32",
           "catalogVariantIdentityUnconfirmed": false, "catalogTouchSpecification": "https://example.com/m32/a",
           "manufacturerVariantMaximumContacts": [10, 20],
           "catalogTouchSpecifications": [
             {"source": "https://example.com/m32/a", "maximumContactCounts": [10],
              "variantIdentityUnconfirmed": false, "includesUnspecifiedMaximum": false},
             {"source": "https://example.com/m32/b", "maximumContactCounts": [10],
              "variantIdentityUnconfirmed": false, "includesUnspecifiedMaximum": false},
             {"source": "https://example.com/m32/c", "maximumContactCounts": [20],
              "variantIdentityUnconfirmed": false, "includesUnspecifiedMaximum": false}]})"},
      {"a documented non-touch model", "ZZZ0004", "O24", false, true,
       R"({"hasUsableDisplayFrame": true, "manufacturerCode": 27482, "productCode": 4, "rotationDegrees": 90,
           "isBuiltin": false, "catalogModel": "Acme Office 24", "catalogEDIDSource": "https://example.com/o24",
           "catalogNonTouchEvidence": "edidModel", "catalogVariantIdentityUnconfirmed": false})"},
      {"the variant the name picks decides the match", "ZZZ0005", "Acme DU24-T", false, true,
       R"({"hasUsableDisplayFrame": true, "manufacturerCode": 27482, "productCode": 5, "rotationDegrees": 90,
           "isBuiltin": false, "catalogModel": "Acme Duo 24", "catalogEDIDSource": "https://example.com/duo",
           "catalogVariantIdentityUnconfirmed": false, "catalogTouchSpecification": "https://example.com/duo/touch",
           "touchSpecificationMatchedByName": true, "manufacturerDeclaredMaximumContacts": 10})"},
  };
  // A model key is built only when the case has an EDID ID; otherwise the display is matched by
  // system name alone.
  for (const auto& c : cases) {
    std::optional<DisplayModelKey> key;
    if (c.edidID) key = testing::modelKey(*c.edidID);
    // "Shown name" never appears in any expected record, while catalog matching follows the system
    // name passed last. The rotation of 90 is why every record has rotationDegrees 90.
    const DisplayInfo info(c.frame, std::nullopt, "Shown name", std::nullopt, c.builtin, 90, key, c.systemName);
    // A null catalog pointer means no catalog lookup at all, which gives the record of the
    // display's own facts only.
    const auto display = Display::make(info, c.withCatalog ? &catalog : nullptr);
    // Both sides are parsed JSON values, so the order of keys in the expected strings does not
    // matter.
    EXPECT_EQ(json::Json(display), json::Json::parse(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
