#include "knowledge/CompatibilityResolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

using Candidate = CompatibilityResolver::Candidate;
using Evidence = CompatibilityResolver::Evidence;
using Fingerprint = CompatibilityResolver::Fingerprint;
using Rejection = CompatibilityResolver::Rejection;

const std::string kHash(64, 'a');
const CompatibilityResolver::InstalledParsers kParsers{{"parallel-hid-input", 2}};
const Fingerprint kController{0x1234, 0x5678, kHash, 0};

Candidate candidate(std::string id = "plan", Evidence evidence = Evidence::reviewedProtocol, std::int64_t revision = 1) {
  return Candidate{std::move(id), revision, 0x1234, 0x5678, kHash, std::nullopt, "parallel-hid-input", 1, evidence,
                   false};
}

std::optional<Rejection> rejectionOf(const Candidate& c, const Fingerprint& f = kController) {
  return CompatibilityResolver::evaluate(c, f, kParsers).rejection;
}

TEST(CompatibilityResolverTest, MalformedCandidatesAreInvalidBeforeAnyOtherCheck) {
  const std::vector<std::pair<const char*, std::function<void(Candidate&)>>> defects = {
      {"revision 0", [](Candidate& c) { c.revision = 0; }},
      {"minimum parser version 0", [](Candidate& c) { c.minimumParserVersion = 0; }},
      {"empty id", [](Candidate& c) { c.id = ""; }},
      {"vendor 0x10000", [](Candidate& c) { c.vendorID = 0x10000; }},
      {"vendor -1", [](Candidate& c) { c.vendorID = -1; }},
      {"product 0x10000", [](Candidate& c) { c.productID = 0x10000; }},
      {"interface 256", [](Candidate& c) { c.interfaceNumber = 256; }},
      {"interface -1", [](Candidate& c) { c.interfaceNumber = -1; }},
      {"hash of 63", [](Candidate& c) { c.descriptorHash = std::string(63, 'a'); }},
      {"hash of 65", [](Candidate& c) { c.descriptorHash = std::string(65, 'a'); }},
      {"hash with a non-hex digit", [](Candidate& c) { c.descriptorHash = std::string(63, 'a') + "g"; }},
  };
  const Fingerprint otherController{1, 2, std::nullopt, std::nullopt};
  for (const auto& [name, apply] : defects) {
    SCOPED_TRACE(name);
    Candidate c = candidate();
    apply(c);
    EXPECT_EQ(rejectionOf(c), Rejection::invalidCandidate);
    EXPECT_EQ(rejectionOf(c, otherController), Rejection::invalidCandidate);
  }
}

TEST(CompatibilityResolverTest, EachCheckRejectsWithItsOwnReason) {
  struct Case {
    const char* name;
    std::function<void(Candidate&, Fingerprint&)> apply;
    std::optional<Rejection> expected;
  };
  const std::vector<Case> cases = {
      {"accepted as is", [](Candidate&, Fingerprint&) {}, std::nullopt},
      {"largest valid values", [](Candidate& c, Fingerprint& f) { c.vendorID = f.vendorID = 0xFFFF; c.interfaceNumber = f.interfaceNumber = 255; }, std::nullopt},
      {"upper-case candidate hash", [](Candidate& c, Fingerprint&) { c.descriptorHash = std::string(64, 'A'); }, std::nullopt},
      {"no candidate hash fits any descriptor", [](Candidate& c, Fingerprint& f) { c.descriptorHash.reset(); f.descriptorHash.reset(); }, std::nullopt},
      {"no candidate interface fits any", [](Candidate& c, Fingerprint& f) { c.interfaceNumber.reset(); f.interfaceNumber.reset(); }, std::nullopt},
      {"parser at exactly the minimum", [](Candidate& c, Fingerprint&) { c.minimumParserVersion = 2; }, std::nullopt},
      {"other vendor", [](Candidate& c, Fingerprint&) { c.vendorID = 0x1235; }, Rejection::identityMismatch},
      {"other product", [](Candidate& c, Fingerprint&) { c.productID = 0x5679; }, Rejection::identityMismatch},
      {"other descriptor", [](Candidate& c, Fingerprint&) { c.descriptorHash = std::string(64, 'b'); }, Rejection::descriptorMismatch},
      {"controller without descriptor hash", [](Candidate&, Fingerprint& f) { f.descriptorHash.reset(); }, Rejection::descriptorMismatch},
      {"other interface", [](Candidate& c, Fingerprint&) { c.interfaceNumber = 1; }, Rejection::interfaceMismatch},
      {"controller without interface", [](Candidate& c, Fingerprint& f) { c.interfaceNumber = 0; f.interfaceNumber.reset(); }, Rejection::interfaceMismatch},
      {"parser below the minimum", [](Candidate& c, Fingerprint&) { c.minimumParserVersion = 3; }, Rejection::parserUnavailable},
      {"parser not installed", [](Candidate& c, Fingerprint&) { c.parserID = "other-parser"; }, Rejection::parserUnavailable},
      {"empty parser id is merely unavailable", [](Candidate& c, Fingerprint&) { c.parserID = ""; }, Rejection::parserUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Candidate cand = candidate();
    Fingerprint fingerprint = kController;
    c.apply(cand, fingerprint);
    const auto evaluation = CompatibilityResolver::evaluate(cand, fingerprint, kParsers);
    EXPECT_EQ(evaluation.rejection, c.expected);
    EXPECT_EQ(evaluation.candidate, cand);
  }
  EXPECT_EQ(CompatibilityResolver::evaluate(candidate(), kController, {}).rejection, Rejection::parserUnavailable);
}

std::vector<std::string> order(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& evaluation : CompatibilityResolver::resolve(candidates, kController, kParsers)) {
    out.push_back(evaluation.candidate.id + "@" + std::to_string(evaluation.candidate.revision) +
                  (evaluation.rejection ? "x" : ""));
  }
  return out;
}

TEST(CompatibilityResolverTest, ResolvesAcceptedFirstThenByEvidenceIdAndRevision) {
  EXPECT_TRUE(CompatibilityResolver::resolve({}, kController, kParsers).empty());

  Candidate rejectedHardware = candidate("a-hw", Evidence::verifiedHardware);
  rejectedHardware.vendorID = 1;
  EXPECT_EQ(order({rejectedHardware, candidate("z-ext", Evidence::externalReference)}),
            (std::vector<std::string>{"z-ext@1", "a-hw@1x"}));

  EXPECT_EQ(order({candidate("a", Evidence::externalReference), candidate("b", Evidence::reviewedProtocol),
                   candidate("c", Evidence::verifiedHardware)}),
            (std::vector<std::string>{"c@1", "b@1", "a@1"}));

  EXPECT_EQ(order({candidate("p", Evidence::reviewedProtocol, 3), candidate("p", Evidence::reviewedProtocol, 5),
                   candidate("o", Evidence::reviewedProtocol, 1)}),
            (std::vector<std::string>{"o@1", "p@5", "p@3"}));

  // Equal in every ordering field: input order is kept.
  Candidate first = candidate("same");
  Candidate second = candidate("same");
  second.interfaceNumber = 0;
  const auto equalKeys = CompatibilityResolver::resolve(std::vector{first, second}, kController, kParsers);
  EXPECT_EQ(equalKeys[0].candidate, first);
  EXPECT_EQ(equalKeys[1].candidate, second);

  // Rejected ones follow the same ordering, whatever their kind of rejection.
  Candidate wrongParser = candidate("b", Evidence::reviewedProtocol);
  wrongParser.parserID = "other";
  Candidate wrongVendor = candidate("c", Evidence::verifiedHardware);
  wrongVendor.vendorID = 9;
  Candidate wrongInterface = candidate("a", Evidence::reviewedProtocol);
  wrongInterface.interfaceNumber = 7;
  EXPECT_EQ(order({wrongParser, wrongVendor, wrongInterface}), (std::vector<std::string>{"c@1x", "a@1x", "b@1x"}));
}

TEST(CompatibilityResolverTest, IdentifiersCompareByCanonicalForm) {
  // "é" precomposed and as "e" + combining acute are the same identifier: revision decides.
  const auto resolved = order({candidate("caf\xC3\xA9", Evidence::reviewedProtocol, 1),
                               candidate("cafe\xCC\x81", Evidence::reviewedProtocol, 2), candidate("cafz")});
  EXPECT_EQ(resolved, (std::vector<std::string>{"cafz@1", "cafe\xCC\x81@2", "caf\xC3\xA9@1"}));
}

}  // namespace
}  // namespace orvelo
