/*
 * Tests the activation candidate value, its fit against the feature reports a controller declares,
 * and the provider that builds candidate lists. A candidate's text shows its report ID in decimal,
 * its payload bytes and its source; equality compares only the ID and payload. The provider tests
 * build profiles, write them as JSON into a temporary folder and load them through a real store.
 * They check order, dropped repeats and filtering: generic patterns, profile entries, merged
 * learned/profile/generic lists, wizard and unattended choices, and exact-profile validation that
 * reads capabilities lazily.
 */
#include "activation/ActivationCandidate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activation/ActivationCandidateProvider.h"
#include "support/HidDescriptorBuilder.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Source = ActivationCandidate::Source;
using Capability = FeatureReportProbe::ReportCapability;
using Report = DeviceProfileV2::Quirks::ActivationReport;
using Provider = ActivationCandidateProvider;
using C = CandidateCompatibility;

// A 64-character descriptor binding; the validation cases use 64 'b' characters for a descriptor
// that does not match it.
const std::string kDigest(64, 'a');

// A two-byte feature report; with the Device Mode usage unless told otherwise.
Capability featureReport(int id, std::int64_t length = 2, std::optional<std::uint32_t> usage = hid::kUsageDeviceMode) {
  // A usage page is given only when a usage is. The default length of 2 fits the two-byte payloads
  // used throughout.
  return {id, Capability::ReportType::feature, length, usage ? std::optional<std::uint32_t>(hid::kPageDigitizer) : std::nullopt,
          usage, true};
}

// Lists compared with their sources, which equality leaves out.
std::vector<std::string> texts(const std::vector<ActivationCandidate>& candidates) {
  // The description includes the source, so comparing texts also checks sources, which equality
  // leaves out.
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.description());
  return out;
}

// The ID is printed in decimal, so report 0x43 appears as 67.
std::string text(std::uint8_t id, const char* bytes, const char* source) {
  return "Candidate(reportID: " + std::to_string(id) + ", bytes: " + bytes + ", source: " + source + ")";
}

// The default matcher uses lower-case hex for the same vendor and product that validation is asked
// about, 0x27C0 and 0x0859.
DeviceProfileV2 profileWith(std::string id, std::vector<Report> activation,
                            std::vector<DeviceProfileV2::Matcher> matchers = {{.vid = "0x27c0", .pid = "0x0859"}}) {
  DeviceProfileV2 profile;
  profile.id = std::move(id);
  profile.name = profile.id;
  profile.matchers = std::move(matchers);
  profile.quirks = DeviceProfileV2::Quirks{.featureReportActivation = std::move(activation)};
  return profile;
}

// A store over profiles written as files named so that they load in the given order.
struct ProfileFolder {
  testing::TemporaryFolder folder;
  std::optional<DeviceProfileStore> store;

  // The files are named p10, p11 and so on, so their names sort in list order for up to 90
  // profiles.
  explicit ProfileFolder(const std::vector<DeviceProfileV2>& profiles) {
    int index = 0;
    for (const auto& profile : profiles) {
      const nlohmann::json json = profile;
      std::ofstream(folder / ("p" + std::to_string(10 + index++) + ".json")) << json.dump();
    }
    store.emplace(folder.path(), std::nullopt);
    // A profile that fails to load is reported as a test failure; otherwise it would just be
    // missing from the store.
    for (const auto& failure : store->loadErrors()) ADD_FAILURE() << failure.error.description;
  }
};

TEST(ActivationCandidate, TextReportBytesEqualityAndExactness) {
  const ActivationCandidate mode{0x43, {0x03, 0x00}, Source::genericPattern};
  EXPECT_EQ(mode.description(), "Candidate(reportID: 67, bytes: 03 00, source: genericPattern)");
  EXPECT_EQ((ActivationCandidate{5, {}, Source::learned}).description(),
            "Candidate(reportID: 5, bytes: , source: learned)");
  // The report ID always comes first, even when it is 0: {0, 0x02} below.
  EXPECT_EQ(mode.reportBytes(), (Bytes{0x43, 0x03, 0x00}));
  EXPECT_EQ((ActivationCandidate{0, {0x02}, Source::learned}).reportBytes(), (Bytes{0x00, 0x02}));

  // Only the report ID and payload count for equality, so knownProfile and genericPattern
  // candidates with equal bytes compare equal.
  EXPECT_EQ(mode, (ActivationCandidate{0x43, {0x03, 0x00}, Source::knownProfile}));
  EXPECT_NE(mode, (ActivationCandidate{0x43, {0x03, 0x01}, Source::genericPattern}));
  EXPECT_NE(mode, (ActivationCandidate{0x42, {0x03, 0x00}, Source::genericPattern}));

  for (const Source source : allCases<Source>()) {
    // Only knownProfile and learned candidates count as exact for the device.
    const bool exact = source == Source::knownProfile || source == Source::learned;
    EXPECT_EQ((ActivationCandidate{1, {2}, source}).isExactDeviceCandidate(), exact) << toString(source);
  }
  EXPECT_EQ(enumFromString<Source>("learnedVID"), Source::learnedVID);
  EXPECT_EQ(enumFromString<Source>("profile"), std::nullopt);

  // The first byte becomes the report ID and the rest the payload. A single byte gives an empty
  // payload, and no bytes give no candidate.
  EXPECT_EQ(ActivationCandidate::fromReportBytes(Bytes{0x43}, Source::learned),
            (ActivationCandidate{0x43, {}, Source::learned}));
  EXPECT_EQ(ActivationCandidate::fromReportBytes(Bytes{}, Source::learned), std::nullopt);
}

TEST(ActivationCandidate, CompatibilityWithTheDeclaredReports) {
  struct Case {
    const char* name;
    ActivationCandidate candidate;
    std::vector<Capability> capabilities;
    bool requireInputModeUsage;
    CandidateCompatibility expected;
  };
  const ActivationCandidate two{3, {0x02, 0x00}, Source::knownProfile};
  // A copy of feature report 3 with its type changed to input.
  Capability input = featureReport(3);
  input.reportType = Capability::ReportType::input;
  // An empty payload is rejected before the list is searched, and only the first report with the
  // ID is judged. The declared length must equal the payload size, and a usage matters only when
  // one is required.
  const Case cases[] = {
      {"empty payload, before any lookup", {9, {}, Source::learned}, {}, false, C::emptyPayload},
      {"no report of that ID", two, {featureReport(4)}, false, C::unsupportedReportID},
      {"an input report", two, {input}, false, C::wrongReportType},
      {"the first report of the ID decides", two, {input, featureReport(3)}, false, C::wrongReportType},
      {"declared without payload", two, {featureReport(3, 0)}, false, C::malformedCapability},
      {"declared length differs", two, {featureReport(3, 3)}, false, C::incompatiblePayloadLength},
      {"any usage when not required", two, {featureReport(3, 2, std::nullopt)}, false, C::compatible},
      {"no usage when required", two, {featureReport(3, 2, std::nullopt)}, true, C::incompatibleUsage},
      {"Device Identifier when required", two, {featureReport(3, 2, hid::kUsageDeviceIdentifier)}, true,
       C::incompatibleUsage},
      {"Device Mode when required", two, {featureReport(3)}, true, C::compatible},
  };
  for (const auto& c : cases) {
    const auto answer = c.candidate.compatibility(c.capabilities, c.requireInputModeUsage);
    EXPECT_EQ(answer, c.expected) << c.name << ": " << toString(answer);
    EXPECT_EQ(isCompatible(answer), c.expected == C::compatible) << c.name;
  }
}

TEST(ActivationCandidateProvider, GenericPatternsOnExposedReports) {
  // Generics use the two-byte pattern on reports 0 and 67.
  EXPECT_EQ(texts(Provider::genericCandidates()),
            (std::vector<std::string>{text(0, "03 00", "genericPattern"), text(67, "03 00", "genericPattern")}));
  // IDs 300 and -1 are out of range and dropped. Output comes in ID order, 0 before 67, though 67
  // was listed first, and each ID gets both a two-byte and a one-byte pattern.
  EXPECT_EQ(texts(Provider::exposedReportCandidates({67, 0, 300, -1})),
            (std::vector<std::string>{text(0, "03 00", "genericPattern"), text(0, "03", "genericPattern"),
                                      text(67, "03 00", "genericPattern"), text(67, "03", "genericPattern")}));
}

TEST(ActivationCandidateProvider, ProfileCandidatesSkipBoundOutputOutOfRangeMalformedAndRepeatedReports) {
  // Profile a keeps only report 2. The others are dropped as bound to a digest, output, out of
  // range (256 and -1), malformed ("2 0") or empty. Profile b's report 2 repeats one already
  // listed and is dropped; report 7's spaced, mixed-case hex is read and printed upper-case.
  ProfileFolder folder({
      profileWith("a", {Report(2, "02 00"), Report(3, "02", std::nullopt, std::nullopt, kDigest),
                        Report(4, "01", Report::ReportType::output), Report(256, "01"), Report(-1, "01"),
                        Report(5, "2 0"), Report(6, "")}),
      profileWith("b", {Report(2, "02 00", Report::ReportType::feature), Report(7, " 0A  0b ")}),
  });
  EXPECT_EQ(texts(Provider::fromKnownProfiles(*folder.store)),
            (std::vector<std::string>{text(2, "02 00", "knownProfile"), text(7, "0A 0B", "knownProfile")}));
}

TEST(ActivationCandidateProvider, CandidateListsInOrderWithoutRepeats) {
  // Report 67 here matches the learned bytes below, and report 2 matches one of the learned vendor
  // entries.
  ProfileFolder folder({profileWith("a", {Report(0x43, "03 00"), Report(2, "02")})});
  const DeviceProfileStore& store = *folder.store;
  // The empty vendor entry produces no candidate.
  const std::vector<Bytes> vendorLearned{{0x05, 0x02}, {}, {0x02, 0x02}};

  // Learned bytes equal to the profile's come once, as learned, at the head; the generic pattern
  // of report 0x43 is the same report again.
  EXPECT_EQ(texts(Provider::candidates(Bytes{0x43, 0x03, 0x00}, vendorLearned, store, {0, 67})),
            (std::vector<std::string>{text(67, "03 00", "learned"), text(5, "02", "learnedVID"),
                                      text(2, "02", "learnedVID"), text(0, "03 00", "genericPattern")}));
  // A learned report ID alone is a candidate without payload; generics only for exposed IDs.
  EXPECT_EQ(texts(Provider::candidates(Bytes{0x43}, {}, store, {1})),
            (std::vector<std::string>{text(67, "", "learned"), text(67, "03 00", "knownProfile"),
                                      text(2, "02", "knownProfile")}));
  // With no learned bytes, vendor entries or exposed IDs, only the profile's own entries remain.
  EXPECT_EQ(texts(Provider::candidates(Bytes{}, {}, store, {})),
            (std::vector<std::string>{text(67, "03 00", "knownProfile"), text(2, "02", "knownProfile")}));

  // The wizard keeps what the declared reports fit; generics need a Device Mode report, whatever
  // the IDs the caller knows of.
  const std::vector<Capability> declared{featureReport(0), featureReport(2, 1, std::nullopt),
                                         featureReport(0x43, 2, std::nullopt), featureReport(5, 2)};
  // Learned 67 is dropped for its empty payload, and learnedVID 5 because its one byte does not
  // fit the declared length of 2. The profile's report 2 repeats learnedVID 2 and is dropped, and
  // generic 67 is dropped because report 0x43 has no Device Mode usage.
  EXPECT_EQ(texts(Provider::wizardCandidates(Bytes{0x43}, vendorLearned, store, declared)),
            (std::vector<std::string>{text(2, "02", "learnedVID"), text(67, "03 00", "knownProfile"),
                                      text(0, "03 00", "genericPattern")}));
}

TEST(ActivationCandidateProvider, UnattendedCandidatesAndTheFullDigitizerChoice) {
  // Report 2 is declared two bytes long and report 3 one byte, so both the learned and the profile
  // payloads fit.
  const std::vector<Capability> declared{featureReport(2, 2), featureReport(3, 1)};
  const Bytes learned{0x02, 0x02, 0x00};
  const Bytes profile{0x03, 0x02};

  EXPECT_EQ(texts(Provider::unattendedCandidates(learned, profile, declared)),
            (std::vector<std::string>{text(2, "02 00", "learned"), text(3, "02", "knownProfile")}));
  // Where both fit, the learned report is chosen over the profile's.
  EXPECT_EQ(texts(Provider::fullDigitizerProfileCandidates(profile, declared, learned)),
            (std::vector<std::string>{text(2, "02 00", "learned")}));
  // A learned report the controller does not declare leaves the profile's.
  EXPECT_EQ(texts(Provider::fullDigitizerProfileCandidates(profile, declared, Bytes{0x09, 0x02})),
            (std::vector<std::string>{text(3, "02", "knownProfile")}));
  // Identical learned and profile bytes give one candidate, as learned.
  EXPECT_EQ(texts(Provider::unattendedCandidates(learned, learned, declared)),
            (std::vector<std::string>{text(2, "02 00", "learned")}));
  // No learned bytes and empty profile bytes give no candidates.
  EXPECT_TRUE(Provider::unattendedCandidates(std::nullopt, Bytes{}, declared).empty());
}

TEST(ActivationCandidateProvider, ExactProfileValidationReadsCapabilitiesOnlyOnceEverythingElsePasses) {
  struct Case {
    const char* name;
    std::function<void(DeviceProfileV2&)> change;
    DeviceProfileStore::MatchContext context;
    bool valid;
    bool readsCapabilities;
  };
  using M = DeviceProfileV2::Matcher;
  const auto matchers = [](std::vector<M> list) { return [list](DeviceProfileV2& p) { p.matchers = list; }; };
  const auto activation = [](std::vector<Report> list) {
    return [list](DeviceProfileV2& p) { p.quirks->featureReportActivation = list; };
  };
  // A vid or pid may use upper-case digits and three digits, but the 0x prefix must be lower-case
  // and at most four digits follow it. The last case passes every check up to the capabilities, so
  // it reads them once and fails: three payload bytes against a declared length of 2.
  const Case cases[] = {
      {"exact", {}, {}, true, true},
      {"upper-case hex digits", matchers({{.vid = "0x27C0", .pid = "0x859"}}), {}, true, true},
      {"upper-case prefix", matchers({{.vid = "0X27C0", .pid = "0x0859"}}), {}, false, false},
      {"five digits", matchers({{.vid = "0x027C0", .pid = "0x0859"}}), {}, false, false},
      {"no prefix", matchers({{.vid = "27C0", .pid = "0x0859"}}), {}, false, false},
      {"a sign", matchers({{.vid = "0x+27C0", .pid = "0x0859"}}), {}, false, false},
      {"no product", matchers({{.vid = "0x27C0"}}), {}, false, false},
      {"another product", matchers({{.vid = "0x27C0", .pid = "0x085A"}}), {}, false, false},
      {"a later matcher passes", matchers({{.vid = "27C0", .pid = "0x0859"}, {.vid = "0x27c0", .pid = "0x0859"}}),
       {}, true, true},
      {"matcher needs a usage the context lacks", matchers({{.vid = "0x27C0", .pid = "0x0859", .usagePage = "0x0D"}}),
       {}, false, false},
      {"no activation report", activation({}), {}, false, false},
      {"two activation reports", activation({Report(3, "02 00"), Report(4, "02")}), {}, false, false},
      {"expects an acknowledgement", activation({Report(3, "02 00", std::nullopt, true)}), {}, false, false},
      {"acknowledgement off", activation({Report(3, "02 00", std::nullopt, false)}), {}, true, true},
      {"bound to another descriptor", activation({Report(3, "02 00", std::nullopt, std::nullopt, kDigest)}),
       {.descriptorHash = std::string(64, 'b'), .usagePage = {}, .usage = {}}, false, false},
      {"bound to this descriptor", activation({Report(3, "02 00", std::nullopt, std::nullopt, kDigest)}),
       {.descriptorHash = kDigest, .usagePage = {}, .usage = {}}, true, true},
      {"an output report", activation({Report(3, "02 00", Report::ReportType::output)}), {}, false, false},
      {"malformed payload", activation({Report(3, "02 0")}), {}, false, false},
      {"not declared that long", activation({Report(3, "02 00 00")}), {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceProfileV2 profile = profileWith("p", {Report(3, "02 00")});
    if (c.change) c.change(profile);
    int reads = 0;
    // Each case counts how many times the capabilities callback runs; every case expects either
    // none or exactly one.
    const auto result = Provider::validatedExactProfile(profile, 0x27C0, 0x0859, c.context, [&] {
      ++reads;
      return std::vector<Capability>{featureReport(3, 2, std::nullopt)};
    });
    EXPECT_EQ(result.has_value(), c.valid);
    EXPECT_EQ(reads, c.readsCapabilities ? 1 : 0);
    if (result) {
      // A valid result carries the profile's first activation entry and the candidate built from
      // it.
      EXPECT_EQ(result->entry, profile.quirks->featureReportActivation->front());
      EXPECT_EQ(result->candidate.description(), text(3, "02 00", "knownProfile"));
    }
  }
  // Without a profile the answer is empty.
  EXPECT_EQ(Provider::validatedExactProfile(std::nullopt, 0x27C0, 0x0859, {}, [] { return std::vector<Capability>{}; }),
            std::nullopt);

  const auto profile = profileWith("p", {Report(3, "02 00")});
  // With a matching report 3 the result is the full report bytes, ID first; when only report 4 is
  // declared, there is none.
  EXPECT_EQ(Provider::exactProfileActivation(profile, 0x27C0, 0x0859, std::vector{featureReport(3)}, {}),
            (Bytes{0x03, 0x02, 0x00}));
  EXPECT_EQ(Provider::exactProfileActivation(profile, 0x27C0, 0x0859, std::vector{featureReport(4)}, {}), std::nullopt);
}

}  // namespace
}  // namespace orvelo
