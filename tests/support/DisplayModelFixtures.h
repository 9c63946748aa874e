/*
 * Turns one JSON list of display model records into DisplayModelCatalog values for tests. Every
 * builder goes through catalogFromList, which hands the text's bytes to the catalog's built-in
 * list decoder and throws when it gives back nothing. displayModelFixture decodes afresh on each
 * call, while sharedDisplayModelFixture keeps one decoded copy for the whole program.
 * scaledDisplayModelFixture parses the same JSON, rewrites the IDs and brands of each copy, then
 * serializes it and sends it back through catalogFromList. modelKey turns a fixture EDID ID into
 * the key the catalog uses, so tests can look records up.
 */
#pragma once
// A synthetic display model catalog whose keys are built for the matching rules: one key shared
// by two models, touch and non-touch records of one model, a non-touch record beside one without
// a claim, two maker's numbers under one key, one model under two EDID IDs, an unconfirmed
// variant, and keys whose data sheets exercise the contact-count rules. Every EDID ID uses the
// unassigned manufacturer IDs "ZZZ" and "YYY"; every address is on example.com.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "routing/DisplayModelCatalog.h"

namespace orvelo::testing {

// Read both by the catalog decoder and, as plain JSON, by scaledDisplayModelFixture, so each
// record must keep a string "edidID" of at least three characters whose third is an uppercase
// letter, and a string "brand".
inline constexpr std::string_view kDisplayModelFixture = R"([
  {"edidID": "ZZZ0010", "brand": "Acme", "model": "Alpha 24", "source": "https://example.com/alpha"},
  {"edidID": "ZZZ0010", "brand": "Acme", "model": "Beta 27", "source": "https://example.com/beta"},

  {"edidID": "ZZZ0011", "brand": "Acme", "model": "Gamma 22", "source": "https://example.com/gamma",
   "touchscreen": true, "touchSpecification": "https://example.com/gamma/touch", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0011", "brand": "Acme", "model": "Gamma 22", "source": "https://example.com/gamma",
   "touchscreen": false},

  {"edidID": "ZZZ0012", "brand": "Acme", "model": "Delta 24", "source": "https://example.com/delta",
   "touchscreen": false},
  {"edidID": "ZZZ0012", "brand": "Acme", "model": "Delta 24", "source": "https://example.com/delta-review"},

  {"edidID": "ZZZ0013", "brand": "Acme", "model": "Epsilon 32", "manufacturerModelNumber": "EP32-T",
   "source": "https://example.com/epsilon", "touchscreen": true,
   "touchSpecification": "https://example.com/epsilon/touch", "declaredMaximumContacts": 20},
  {"edidID": "ZZZ0013", "brand": "Acme", "model": "Epsilon 32", "manufacturerModelNumber": "EP32-N",
   "source": "https://example.com/epsilon", "touchscreen": false},
  {"edidID": "ZZZ0013", "brand": "Acme", "model": "Epsilon 32", "source": "https://example.com/epsilon-family"},

  {"edidID": "ZZZ0014", "brand": "Acme", "model": "Zeta 15", "source": "https://example.com/zeta",
   "touchscreen": true, "touchSpecification": "https://example.com/zeta/touch", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0015", "brand": "Acme", "model": "Zeta 15", "source": "https://example.com/zeta",
   "touchscreen": true, "touchSpecification": "https://example.com/zeta/touch", "declaredMaximumContacts": 5},

  {"edidID": "ZZZ0016", "brand": "Acme", "model": "Eta 27", "source": "https://example.com/eta",
   "touchscreen": true, "touchSpecification": "https://example.com/eta/touch", "declaredMaximumContacts": 5,
   "variantIdentityUnconfirmed": true},

  {"edidID": "ZZZ0017", "brand": "Acme", "model": "Iota 24", "manufacturerModelNumber": "IO24-A",
   "source": "https://example.com/iota"},
  {"edidID": "ZZZ0018", "brand": "Acme", "model": "KP-1", "manufacturerModelNumber": "kp-1",
   "source": "https://example.com/kp"},
  {"edidID": "ZZZ0019", "brand": "Acme", "model": "Office 27", "source": "https://example.com/office",
   "touchscreen": false},

  {"edidID": "ZZZ0020", "brand": "Acme", "model": "Five", "source": "https://example.com/five",
   "touchscreen": true, "touchSpecification": "https://example.com/five/touch", "declaredMaximumContacts": 5},
  {"edidID": "ZZZ0021", "brand": "Acme", "model": "Ten", "source": "https://example.com/ten",
   "touchscreen": true, "touchSpecification": "https://example.com/ten/touch", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0022", "brand": "Acme", "model": "Open", "source": "https://example.com/open",
   "touchscreen": true, "touchSpecification": "https://example.com/open/touch"},

  {"edidID": "ZZZ0023", "brand": "Acme", "model": "Kappa", "source": "https://example.com/kappa-listing"},
  {"edidID": "ZZZ0023", "brand": "Acme", "model": "Kappa", "source": "https://example.com/kappa-plain",
   "touchscreen": true, "touchSpecification": "http://example.com/kappa/touch", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0023", "brand": "Acme", "model": "Kappa", "source": "https://example.com/kappa",
   "touchscreen": true, "touchSpecification": "https://example.com/kappa/touch", "declaredMaximumContacts": 10},

  {"edidID": "ZZZ0030", "brand": "Acme", "model": "Lambda", "source": "https://example.com/lambda",
   "touchscreen": true, "touchSpecification": "https://example.com/lambda/touch", "variantMaximumContacts": [10]},
  {"edidID": "ZZZ0030", "brand": "Acme", "model": "Lambda", "source": "https://example.com/lambda",
   "touchscreen": true, "touchSpecification": "https://example.com/lambda/touch", "declaredMaximumContacts": 20},
  {"edidID": "ZZZ0031", "brand": "Acme", "model": "Mu", "source": "https://example.com/mu",
   "touchscreen": true, "touchSpecification": "https://example.com/mu/b", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0031", "brand": "Acme", "model": "Mu", "source": "https://example.com/mu",
   "touchscreen": true, "touchSpecification": "https://example.com/mu/a", "declaredMaximumContacts": 10},
  {"edidID": "ZZZ0032", "brand": "Acme", "model": "Nu", "source": "https://example.com/nu",
   "touchscreen": true, "touchSpecification": "https://example.com/nu/touch",
   "variantMaximumContacts": [0, 300], "declaredMaximumContacts": 8},
  {"edidID": "ZZZ0033", "brand": "Acme", "model": "Xi", "source": "https://example.com/xi",
   "touchscreen": true, "touchSpecification": "https://example.com/xi/touch", "declaredMaximumContacts": 300},
  {"edidID": "ZZZ0034", "brand": "Acme", "model": "Omicron", "source": "https://example.com/omicron",
   "touchscreen": true, "touchSpecification": "http://example.com/omicron/touch", "declaredMaximumContacts": 10},

  {"edidID": "YYY0001", "brand": "Other", "model": "Rho 24", "manufacturerModelNumber": "RH24",
   "source": "https://example.com/rho", "touchscreen": true,
   "touchSpecification": "https://example.com/rho/touch", "declaredMaximumContacts": 10}
])";

inline DisplayModelCatalog catalogFromList(std::string_view json) {
  // Reinterprets the text's storage in place, with no copy; the span is only valid while `json`
  // is, and the decode finishes within this call.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(json.data());
  auto catalog = DisplayModelCatalog::fromBuiltInList(std::span<const std::uint8_t>(bytes, json.size()));
  // A decode failure becomes an exception, so a broken fixture fails the test that uses it instead
  // of returning an empty catalog.
  if (!catalog) throw std::runtime_error("display model fixture does not decode");
  // Moves the catalog out of the decoder's result rather than copying it.
  return std::move(*catalog);
}

// Parses the fixture on every call, so a test can change its catalog without affecting any other.
inline DisplayModelCatalog displayModelFixture() { return catalogFromList(kDisplayModelFixture); }

// The fixture decoded once per test program, for tests that only read it.
inline const DisplayModelCatalog& sharedDisplayModelFixture() {
  // Initialized on the first call only. If that decode throws, the language retries the
  // initialization on the next call.
  static const DisplayModelCatalog catalog = displayModelFixture();
  return catalog;
}

// The key an EDID ID of the fixture names.
inline DisplayModelKey modelKey(std::string_view edidID) {
  // The ID is run through the catalog's own key rule, so the key matches the one it stored the
  // record under.
  const auto key = DisplayModelCatalog::keyForEdidID(edidID);
  // Throws with the rejected ID in the message, so a mistyped ID in a test fails loudly.
  if (!key) throw std::runtime_error("not an EDID ID: " + std::string(edidID));
  return *key;
}

// The fixture repeated under up to 26 manufacturer IDs (copy k shifts the third letter by k:
// "ZZZ", "ZZA", "ZZB" ...; "YYY", "YYZ" ...), brands suffixed per copy so that copies name
// different models. Copy 0 is the fixture itself.
inline DisplayModelCatalog scaledDisplayModelFixture(unsigned copies) {
  // Throws if the fixture text is not valid JSON.
  const auto base = nlohmann::json::parse(kDisplayModelFixture);
  nlohmann::json scaled = nlohmann::json::array();
  // Shifts wrap modulo 26, and a 27th copy would reuse copy 0's IDs, so any count above 26 is
  // silently capped there.
  for (unsigned copy = 0; copy < copies && copy < 26; ++copy) {
    // Each record is taken by value, so every copy starts from the original ID and brand and
    // suffixes never pile up.
    for (auto record : base) {
      std::string id = record["edidID"];
      // Rotates the third letter by `copy`. 'Z' with copy 1 gives (25 + 1) % 26 = 0, which is 'A',
      // so "ZZZ0010" becomes "ZZA0010". "YYY0001" with copy 2 gives (24 + 2) % 26 = 0, so it
      // becomes "YYA0001". The first two letters never change, so "ZZ" and "YY" copies never
      // collide.
      id[2] = static_cast<char>('A' + (id[2] - 'A' + copy) % 26);
      record["edidID"] = id;
      // Copy 3 turns "Acme" into "Acme 3". Copy 0 keeps the plain brand so that it equals the
      // fixture.
      if (copy != 0) record["brand"] = record["brand"].get<std::string>() + " " + std::to_string(copy);
      scaled.push_back(record);
    }
  }
  // The dumped string is a temporary that lives until this full expression ends, which covers the
  // whole decode.
  return catalogFromList(scaled.dump());
}

}  // namespace orvelo::testing
