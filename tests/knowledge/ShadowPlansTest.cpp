/*
 * Tests CompatibilityCatalog::shadowPlans, which picks the shadow plans a device fingerprint
 * (vendor, product, descriptor hash, interface number) may run. The choice also depends on a table
 * of installed parsers, an optional report ID, and a flag for reusing plans from other products
 * with the same descriptor. Each test builds a catalog from fixture JSON through catalogWith, then
 * compares the plan ids that query returns. The expectations fix ordering by id, the cap of eight,
 * interface and hash filtering, and the one-plan-per-report rule under reuse. They also fix how
 * hasRequiredParsers checks parser names and versions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knowledge/CompatibilityCatalog.h"
#include "support/CatalogFixtures.h"

namespace orvelo {
namespace {

using namespace catalogfx;
using Fingerprint = CompatibilityResolver::Fingerprint;
using IDs = std::vector<std::string>;

// Identity of the controller under test; the sibling case uses kProduct + 1 as another product.
constexpr int kVendor = 0x1234;
constexpr int kProduct = 0x5678;

// A catalog of the given controllers; every plan is backed by one review evidence item that
// each controller lists.
CompatibilityCatalog catalogWith(std::vector<Json> controllers) {
  // Every controller cites the one review evidence item so that its plans are backed. A fixture
  // that fromData refuses throws with its description instead of yielding a usable catalog.
  Json doc = emptyDocument();
  doc["sources"] = {source("src")};
  doc["evidence"] = {evidence("ev-rev", "src", "descriptorReview", "reviewedProtocol")};
  for (auto& c : controllers) c["evidenceIDs"] = {"ev-rev"};
  doc["controllers"] = controllers;
  auto catalog = CompatibilityCatalog::fromData(bytesOf(doc));
  if (!catalog) throw std::runtime_error(describe(catalog.error()));
  return std::move(*catalog);
}

// Defaults give descriptor hash kHashA, matching kOnInterface0, and the parser that the installed
// table holds.
Json planFor(const std::string& id, int reportID, const std::string& hash = kHashA,
             const std::string& parser = "parallel-hid-input") {
  return plan(id, "ev-rev", reportID, hash, parser);
}

IDs idsOf(const std::vector<ShadowPlan>& plans) {
  IDs out;
  for (const auto& p : plans) out.push_back(p.id);
  return out;
}

// Defaults to the real installed-parser table; tests pass their own table to widen or empty it.
IDs query(const CompatibilityCatalog& catalog, Fingerprint fingerprint, std::optional<std::uint8_t> reportID,
          bool reuse, const CompatibilityResolver::InstalledParsers& parsers = CompatibilityCatalog::installedParsers()) {
  return idsOf(catalog.shadowPlans(fingerprint, parsers, reportID, reuse));
}

const Fingerprint kOnInterface0{kVendor, kProduct, kHashA, 0};

TEST(ShadowPlansTest, SystemTableHoldsOnlyTheParallelParser) {
  EXPECT_EQ(CompatibilityCatalog::installedParsers(),
            (CompatibilityResolver::InstalledParsers{{"parallel-hid-input", 1}}));
}

TEST(ShadowPlansTest, ExactPlansFollowTheFingerprint) {
  // p-iface is bound to interface 1 and p-other-hash has another descriptor, so on interface 0
  // only p-a and p-b apply, returned by id rather than catalog order.
  Json withInterface = planFor("p-iface", 3);
  withInterface["interfaceNumber"] = 1;
  const auto catalog = catalogWith({controller("ctl", kVendor, kProduct, {},
                                               {planFor("p-b", 2), planFor("p-a", 1), withInterface,
                                                planFor("p-other-hash", 4, kHashB)})});

  for (const bool reuse : {false, true}) {
    SCOPED_TRACE(reuse);
    EXPECT_EQ(query(catalog, kOnInterface0, std::nullopt, reuse), (IDs{"p-a", "p-b"}));
    // A fingerprint with no descriptor hash gets no plans at all.
    EXPECT_TRUE(query(catalog, {kVendor, kProduct, std::nullopt, 0}, std::nullopt, reuse).empty());
    EXPECT_EQ(query(catalog, {kVendor, kProduct, std::string(64, 'A'), 0}, std::nullopt, reuse), (IDs{"p-a", "p-b"}));
    // Asking for report 2 narrows the result to the plan for that report.
    EXPECT_EQ(query(catalog, kOnInterface0, 2, reuse), IDs{"p-b"});
    // On interface 1 the interface-bound plan joins the unbound ones; with the interface unknown,
    // only unbound plans apply.
    EXPECT_EQ(query(catalog, {kVendor, kProduct, kHashA, 1}, std::nullopt, reuse), (IDs{"p-a", "p-b", "p-iface"}));
    EXPECT_EQ(query(catalog, {kVendor, kProduct, kHashA, std::nullopt}, std::nullopt, reuse), (IDs{"p-a", "p-b"}));
    // An empty parser table admits no plan.
    EXPECT_TRUE(query(catalog, kOnInterface0, std::nullopt, reuse, {}).empty());
  }
  // Another product with the same descriptor gets this controller's plans only through reuse.
  const Fingerprint sibling{kVendor, kProduct + 1, kHashA, 0};
  EXPECT_TRUE(query(catalog, sibling, std::nullopt, false).empty());
  EXPECT_EQ(query(catalog, sibling, std::nullopt, true), (IDs{"p-a", "p-b"}));
}

TEST(ShadowPlansTest, AtMostEightInIdentifierOrder) {
  std::vector<Json> plans;
  // Plans are listed from 9 down to 1, so the result's order can only come from sorting by id; p-9
  // falls past the cap of eight.
  for (int i = 9; i >= 1; --i) plans.push_back(planFor("p-" + std::to_string(i), i));
  const auto catalog = catalogWith({controller("ctl", kVendor, kProduct, {}, plans)});
  const IDs firstEight{"p-1", "p-2", "p-3", "p-4", "p-5", "p-6", "p-7", "p-8"};
  EXPECT_EQ(query(catalog, kOnInterface0, std::nullopt, false), firstEight);
  EXPECT_EQ(query(catalog, kOnInterface0, std::nullopt, true), firstEight);
}

TEST(ShadowPlansTest, ReuseTakesOnePlanPerReportAndOnlyTheParallelParser) {
  // Table that also lists a second parser, to show that reuse still keeps to the parallel parser.
  const CompatibilityResolver::InstalledParsers withOther{{"parallel-hid-input", 1}, {"other-parser", 1}};
  const auto catalog = catalogWith({
      controller("ctl-own", kVendor, kProduct, {},
                 {planFor("own-b", 1), planFor("own-a", 1), planFor("own-other", 5, kHashA, "other-parser")}),
      controller("ctl-peer", kVendor, 0x0001, {},
                 {planFor("peer-same-report", 1), planFor("peer-free-report", 2),
                  planFor("peer-other-parser", 6, kHashA, "other-parser"), planFor("peer-other-hash", 7, kHashB)}),
  });

  // Without reuse: every accepted own plan, both for report 1, and the other parser's plan when
  // the table passed in holds that parser.
  EXPECT_EQ(query(catalog, kOnInterface0, std::nullopt, false, withOther), (IDs{"own-a", "own-b", "own-other"}));
  // With the default table, the other-parser plan drops out even without reuse.
  EXPECT_EQ(query(catalog, kOnInterface0, std::nullopt, false), (IDs{"own-a", "own-b"}));
  // With reuse: report 1 goes to the first own plan, report 2 to the peer; other parsers never.
  EXPECT_EQ(query(catalog, kOnInterface0, std::nullopt, true, withOther), (IDs{"own-a", "peer-free-report"}));
  // Report 2 has no own plan, so reuse yields the peer's plan for it alone.
  EXPECT_EQ(query(catalog, {kVendor, kProduct, std::string(64, 'A'), 0}, 2, true), IDs{"peer-free-report"});
}

TEST(ShadowPlansTest, PlansOfEveryControllerWithTheFingerprintsIdentityAreCandidates) {
  const auto catalog = catalogWith({
      controller("ctl-one", kVendor, kProduct, {}, {planFor("p-one", 1)}),
      controller("ctl-two", kVendor, kProduct, {}, {planFor("p-two", 2)}),
  });
  // Both controllers carry the same vendor and product, so their plans are pooled and sorted by
  // id.
  EXPECT_EQ(query(catalog, kOnInterface0, std::nullopt, false), (IDs{"p-one", "p-two"}));
}

TEST(ShadowPlansTest, RequiredParsersNeedTheParallelParserAtItsVersion) {
  // Version 2 is above the installed version 1: the catalog reports missing parsers, yet the query
  // still returns the plan it can run.
  Json newer = planFor("p-newer", 1);
  newer["minimumParserVersion"] = 2;
  const auto needsNewer = catalogWith({controller("ctl", kVendor, kProduct, {}, {planFor("p-ok", 2), newer})});
  EXPECT_FALSE(needsNewer.hasRequiredParsers());
  EXPECT_EQ(query(needsNewer, kOnInterface0, std::nullopt, false), IDs{"p-ok"});

  // A plan naming a parser absent from the installed table also fails the check.
  EXPECT_FALSE(catalogWith({controller("ctl", kVendor, kProduct, {}, {planFor("p", 1, kHashA, "other-parser")})})
                   .hasRequiredParsers());
  EXPECT_TRUE(catalogWith({controller("ctl", kVendor, kProduct, {}, {planFor("p", 1)})}).hasRequiredParsers());
  // A controller with no plans needs no parser, so the check passes.
  EXPECT_TRUE(catalogWith({controller("ctl", kVendor, kProduct)}).hasRequiredParsers());
}

}  // namespace
}  // namespace orvelo
