/*
 * Checks how a stored touch preference record is loaded, capped in size, written back and
 * reported. A missing record gives the automatic mode with state absent. Any other failure falls
 * back to the classic mode, and data values are kept as stored bytes. A change identifier is
 * present only in a valid record. The size cap is applied before any decoding, and a record
 * written by encodeRecord loads back with the same mode and identifier.
 */
#include "interaction/TouchInteractionPreference.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvelo {
namespace {

using Mode = TouchInteractionPreference::Mode;
using State = TouchInteractionPreference::State;

// Dereferences the encoding result, so it assumes encoding succeeds; binary is the default format.
std::vector<std::uint8_t> plist(const PlistDictionary& dict, PlistFormat format = PlistFormat::binary) {
  return *encodePropertyList(PlistValue(dict), format);
}

struct LoadCase {
  const char* name;
  std::optional<PlistValue> stored;
  Mode mode;
  State state;
  bool keepsData;
};

// Only values held as plist data keep storedData; a text or a dictionary stored directly is
// malformed and not kept.
TEST(TouchInteractionPreference, LoadTable) {
  const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  // The extra key shows that unknown keys do not make a record malformed.
  const PlistDictionary valid{{"version", PlistValue(std::int64_t{1})}, {"mode", PlistValue("automatic")},
                              {"changeID", PlistValue(id)}, {"extra", PlistValue(true)}};
  PlistDictionary capital = valid;
  capital["mode"] = PlistValue("Classic");
  PlistDictionary badID = valid;
  badID["changeID"] = PlistValue("not-a-uuid");
  PlistDictionary noID = valid;
  noID.erase("changeID");
  // A record with only version 2 reports unsupportedVersion rather than malformed, so the version
  // is judged before the other keys.
  const PlistDictionary v2{{"version", PlistValue(std::int64_t{2})}};
  const PlistDictionary textVersion{{"version", PlistValue("1")}};

  const std::vector<LoadCase> cases{
      {"nothing stored", std::nullopt, Mode::automatic, State::absent, false},
      {"a text", PlistValue("classic"), Mode::classic, State::malformed, false},
      {"a dictionary object", PlistValue(valid), Mode::classic, State::malformed, false},
      {"valid binary", PlistValue(plist(valid)), Mode::automatic, State::valid, true},
      {"valid xml", PlistValue(plist(valid, PlistFormat::xml)), Mode::automatic, State::valid, true},
      {"version 2 only", PlistValue(plist(v2)), Mode::classic, State::unsupportedVersion, true},
      {"version as text", PlistValue(plist(textVersion)), Mode::classic, State::malformed, true},
      {"mode with capital", PlistValue(plist(capital)), Mode::classic, State::malformed, true},
      {"change id not a uuid", PlistValue(plist(badID)), Mode::classic, State::malformed, true},
      {"no change id", PlistValue(plist(noID)), Mode::classic, State::malformed, true},
      {"not a plist", PlistValue(PlistData{'x', 'y'}), Mode::classic, State::malformed, true},
  };
  for (const auto& c : cases) {
    const auto p = TouchInteractionPreference::load(c.stored);
    EXPECT_EQ(p.mode, c.mode) << c.name;
    EXPECT_EQ(p.state, c.state) << c.name;
    EXPECT_EQ(p.storedData.has_value(), c.keepsData) << c.name;
    EXPECT_EQ(p.changeID.has_value(), c.state == State::valid) << c.name;
  }
}

// The cap is inclusive: a record of exactly kMaxStoredBytes loads as valid.
TEST(TouchInteractionPreference, SizeCapComesBeforeDecoding) {
  // An XML record padded with white space to exactly the cap loads; one byte more does not.
  const PlistDictionary valid{{"version", PlistValue(std::int64_t{1})}, {"mode", PlistValue("classic")},
                              {"changeID", PlistValue(Uuid::random().toString())}};
  auto data = plist(valid, PlistFormat::xml);
  ASSERT_LT(data.size(), TouchInteractionPreference::kMaxStoredBytes);
  data.resize(TouchInteractionPreference::kMaxStoredBytes, ' ');
  EXPECT_EQ(TouchInteractionPreference::load(PlistValue(data)).state, State::valid);
  data.push_back(' ');
  // One byte over the cap is malformed, yet all kMaxStoredBytes + 1 bytes are kept in storedData.
  const auto over = TouchInteractionPreference::load(PlistValue(data));
  EXPECT_EQ(over.state, State::malformed);
  EXPECT_EQ(over.storedData->size(), TouchInteractionPreference::kMaxStoredBytes + 1);
}

TEST(TouchInteractionPreference, WrittenRecordLoadsBackAndEvidenceEncodes) {
  const Uuid id = Uuid::random();
  // encodeRecord returns an optional, which is checked before its data is loaded.
  const auto data = TouchInteractionPreference::encodeRecord(Mode::classic, id);
  ASSERT_TRUE(data);
  const auto p = TouchInteractionPreference::load(PlistValue(*data));
  EXPECT_EQ(p.mode, Mode::classic);
  EXPECT_EQ(p.changeID, id);
  // The evidence reports the effective mode and the record's state as text.
  EXPECT_EQ(nlohmann::json(TouchInteractionPreferenceEvidence::of(p)).dump(),
            R"({"effectivePreference":"classic","recordState":"valid"})");
}

}  // namespace
}  // namespace orvelo
