/*
 * Checks how DeviceConnection's static helpers turn a simulated HID device into facts: instance
 * properties, vendor and product identity, fingerprints, profile match context, axis ranges, touch
 * scope, contact slot maps, descriptor facts and parser comparison fields. It also checks
 * TouchCapabilityDetector's verdict texts. Each test builds its own SimHidDevice, either from a
 * fixture descriptor or from a hand-made element tree. In that tree, `collection`, `input` and
 * `axis` link elements through cookie and parentCookie. The test then calls the helpers directly
 * and compares the returned values, and for axis conflicts it also checks the captured log.
 */
#include "connection/DeviceConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/TouchCapabilityDetector.h"
#include "foundation/Clock.h"
#include "foundation/Logger.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimHidDevice.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using Properties = std::map<std::string, HidProperty, std::less<>>;

// Each device gets a fresh FakeClock, shared by its ManualMainQueue and the device itself, so time
// moves only if a test advances it.
std::shared_ptr<SimHidDevice> makeDevice(SimHidDevice::Script script) {
  auto clock = std::make_shared<FakeClock>();
  return std::make_shared<SimHidDevice>(std::move(script), std::make_shared<ManualMainQueue>(clock), clock);
}

// Builds a device from elements and properties alone, with no descriptor bytes; an empty element
// list gives a device with no fields at all.
std::shared_ptr<SimHidDevice> withElements(std::vector<HIDElement> elements, Properties properties = {}) {
  SimHidDevice::Script script;
  script.elements = std::move(elements);
  script.properties = std::move(properties);
  return makeDevice(std::move(script));
}

// The data byte of an Application Collection item.
constexpr std::uint8_t kApplicationCollection = 0x01;

// Leaves collectionType at its default; tests that need Application or Logical collections set it
// on the returned element afterwards. A parent of 0 puts the collection at the top level.
HIDElement collection(std::uint32_t cookie, std::uint32_t parent, std::uint32_t page, std::uint32_t usage) {
  return HIDElement{.type = HidElementType::collection, .usagePage = page, .usage = usage, .cookie = cookie,
                    .parentCookie = parent};
}

// Every field sits in report 1 as one 16-bit value; the default logical range 0...1 suits a Tip
// Switch.
HIDElement input(std::uint32_t cookie, std::uint32_t parent, std::uint32_t page, std::uint32_t usage,
                 std::int64_t min = 0, std::int64_t max = 1) {
  return HIDElement{.type = HidElementType::inputMisc, .usagePage = page, .usage = usage, .cookie = cookie,
                    .parentCookie = parent, .reportID = 1, .reportSize = 16, .reportCount = 1,
                    .logicalMinimum = min, .logicalMaximum = max};
}

// Reuses `input` for the report layout and only changes the page to Generic Desktop and the type
// to an axis.
HIDElement axis(std::uint32_t cookie, std::uint32_t parent, std::uint32_t usage, std::int64_t min, std::int64_t max) {
  auto element = input(cookie, parent, hid::kPageGenericDesktop, usage, min, max);
  element.type = HidElementType::inputAxis;
  return element;
}

// Only values that keep their exact meaning survive. PhysicalDeviceUniqueID 1.5 is not whole, so
// it is absent from the expected map, while LocationID 4.0 becomes the unsigned 4. Text and byte
// values are kept as they are.
TEST(DeviceIdentityFacts, InstancePropertiesKeepExactValuesOnly) {
  const auto device = withElements({}, {
                                           {"PhysicalDeviceUniqueID", HidProperty{1.5}},
                                           {"SerialNumber", HidProperty{std::string("SN-1")}},
                                           {"LocationID", HidProperty{4.0}},
                                           {"Transport", HidProperty{std::vector<std::uint8_t>{0x55}}},
                                       });
  const DeviceConnection::InstanceProperties expected{
      {HIDInstanceProperty::serialNumber, HIDPropertyValue{std::string("SN-1")}},
      {HIDInstanceProperty::locationID, HIDPropertyValue{std::uint64_t{4}}},
      {HIDInstanceProperty::transport, HIDPropertyValue{std::vector<std::uint8_t>{0x55}}},
  };
  EXPECT_EQ(DeviceConnection::hidInstanceProperties(*device), expected);

  // A negative LocationID is dropped rather than wrapped into an unsigned value, so that device
  // has no instance properties at all.
  const auto negative = withElements({}, {{"LocationID", HidProperty{std::int64_t{-1}}}});
  EXPECT_TRUE(DeviceConnection::hidInstanceProperties(*negative).empty());
}

// rawDeviceIdentity needs both IDs as integers: a missing or text ProductID gives no identity. The
// fingerprint asks more. Vendor 0 and vendor 0x10000 still give an identity but no fingerprint.
TEST(DeviceIdentityFacts, IdentityPairsDecideTheFingerprint) {
  struct Case {
    const char* name;
    Properties properties;
    bool identity;
    bool fingerprint;
  };
  const std::vector<Case> cases{
      {"both IDs", {{"VendorID", HidProperty{std::int64_t{0x1234}}}, {"ProductID", HidProperty{std::int64_t{0x5678}}}},
       true, true},
      {"product missing", {{"VendorID", HidProperty{std::int64_t{0x1234}}}}, false, false},
      {"product is text",
       {{"VendorID", HidProperty{std::int64_t{0x1234}}}, {"ProductID", HidProperty{std::string("5678")}}},
       false, false},
      {"vendor 0", {{"VendorID", HidProperty{std::int64_t{0}}}, {"ProductID", HidProperty{std::int64_t{1}}}}, true,
       false},
      {"vendor 0x10000",
       {{"VendorID", HidProperty{std::int64_t{0x10000}}}, {"ProductID", HidProperty{std::int64_t{1}}}}, true, false},
  };
  for (const auto& c : cases) {
    auto properties = c.properties;
    properties["SerialNumber"] = HidProperty{std::string("A1B2")};
    const auto device = withElements({}, properties);
    EXPECT_EQ(DeviceConnection::rawDeviceIdentity(*device).has_value(), c.identity) << c.name;
    // Passes an X range of 0...4095, no Y range, 10 contact slots and a 64-character descriptor
    // hash. The missing Y range shows up as logicalMaxY 0 with no logicalMinY.
    const auto fingerprint =
        DeviceConnection::fingerprint(*device, AxisRange(0, 4095), std::nullopt, 10, std::string(64, 'a'));
    EXPECT_EQ(fingerprint.has_value(), c.fingerprint) << c.name;
    // A device with nothing but these properties is never treated as using WCH raw reports.
    EXPECT_FALSE(DeviceConnection::usesWCHRawReports(*device)) << c.name;
    if (fingerprint) {
      EXPECT_EQ(fingerprint->instanceKey.tier, InstanceKeyTier::serialNumber);
      EXPECT_EQ(fingerprint->model.logicalMaxX, 4095);
      EXPECT_EQ(fingerprint->model.logicalMinX, 0);
      EXPECT_EQ(fingerprint->model.logicalMaxY, 0);
      EXPECT_EQ(fingerprint->model.logicalMinY, std::nullopt);
      EXPECT_EQ(fingerprint->model.contactSlotCount, 10);
    }
  }
}

// The descriptor hash is 64 characters long, and the page and usage come from the fixture's Touch
// Screen collection.
TEST(DeviceIdentityFacts, ProfileMatchContextFromDescriptorAndPrimaryUsage) {
  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{.fingers = 2}.descriptor();
  const auto device = makeDevice(script);
  const auto context = DeviceConnection::profileMatchContext(*device);
  ASSERT_TRUE(context.descriptorHash);
  EXPECT_EQ(context.descriptorHash->size(), 64u);
  EXPECT_EQ(context.usagePage, hid::kPageDigitizer);
  EXPECT_EQ(context.usage, hid::kUsageTouchScreen);

  // A negative PrimaryUsagePage with no descriptor yields an all-default context, not a context
  // carrying a wrapped page.
  const auto bare = withElements({}, {{"PrimaryUsagePage", HidProperty{std::int64_t{-13}}}});
  EXPECT_EQ(DeviceConnection::profileMatchContext(*bare), DeviceProfileStore::MatchContext{});
}

TEST(DeviceIdentityFacts, ConflictingAxisDeclarationsTakeTheWidestAndLogOnce) {
  // A touch screen whose finger declares X 0...4095 while a configuration collection beside it
  // declares X 0...32767: neither is in a pen scope, so the wider wins and the conflict shows.
  const auto device = withElements({
      collection(1, 0, hid::kPageDigitizer, hid::kUsageTouchScreen),
      collection(2, 1, hid::kPageDigitizer, hid::kUsageFinger),
      axis(3, 2, hid::kUsageX, 0, 4095),
      axis(4, 2, hid::kUsageY, 0, 2047),
      axis(5, 1, hid::kUsageX, 0, 32767),
      input(6, 1, hid::kPageDigitizer, hid::kUsageContactCount, 0, 10),
  });
  // The capture starts before the read so that it sees the single conflict record. Y has only one
  // candidate and logs nothing, so exactly one DeviceConnection record is expected.
  CaptureLogSink logs(LogLevel::info);
  const auto metadata = DeviceConnection::readDeviceMetadata(*device);
  EXPECT_EQ(metadata.axes.x, AxisRange(0, 32767));
  EXPECT_TRUE(metadata.axes.xConflict);
  EXPECT_EQ(metadata.axes.y, AxisRange(0, 2047));
  EXPECT_FALSE(metadata.axes.yConflict);
  EXPECT_TRUE(metadata.hasContactCount);
  EXPECT_FALSE(metadata.hasScanTime);
  const auto records = logs.records();
  ASSERT_EQ(std::count_if(records.begin(), records.end(),
                          [](const LogRecord& r) { return r.category == "DeviceConnection"; }),
            1);
  EXPECT_TRUE(logs.contains(
      "Contact X axis candidates disagree on logical range; chose [0,32767] by widest-span policy", "DeviceConnection"));

  // A chosen range that is empty gives no range, but the conflict is still reported.
  const std::vector<AxisRange::Candidate> degenerate{{AxisRange(5, 5), false}, {AxisRange(7, 7), false}};
  const auto resolution = DeviceConnection::resolveAxis(degenerate, "Y");
  EXPECT_EQ(resolution.range, std::nullopt);
  EXPECT_TRUE(resolution.conflict);
  // With no candidates there is neither a range nor a conflict.
  EXPECT_EQ(DeviceConnection::resolveAxis({}, "X"), DeviceConnection::AxisResolution{});
}

// Climbing from an element, the nearest digitizer collection with a nonzero usage decides the
// scope. A Stylus excludes the element. A non-digitizer Pointer, or a digitizer collection with
// usage 0, is climbed past to the Touch Screen, which includes it. A top-level element has no such
// collection and is excluded.
TEST(DeviceIdentityFacts, PreferredScopeIsDecidedByTheNearestDigitizerCollection) {
  const std::vector<HIDElement> elements{
      collection(1, 0, hid::kPageDigitizer, hid::kUsageTouchScreen),
      collection(2, 1, hid::kPageDigitizer, hid::kUsageStylus),  // a pen inside the touch screen
      axis(3, 2, hid::kUsageX, 0, 4095),
      collection(4, 1, hid::kPageGenericDesktop, hid::kUsagePointer),  // not a digitizer collection
      axis(5, 4, hid::kUsageX, 0, 4095),
      axis(6, 0, hid::kUsageX, 0, 4095),                     // top level
      collection(7, 1, hid::kPageDigitizer, 0),              // no usage: looked through
      axis(8, 7, hid::kUsageX, 0, 4095),
  };
  EXPECT_FALSE(DeviceConnection::isInPreferredTouchScope(elements, elements[2]));
  EXPECT_TRUE(DeviceConnection::isInPreferredTouchScope(elements, elements[4]));
  EXPECT_FALSE(DeviceConnection::isInPreferredTouchScope(elements, elements[5]));
  EXPECT_TRUE(DeviceConnection::isInPreferredTouchScope(elements, elements[7]));
}

// Collections 2 and 3 point at each other, so climbing from the X axis would loop forever unless
// the walk ends. It ends with the element out of scope. The X axis is still the only candidate, so
// metadata takes its range anyway. No Finger collection exists, so there are no slots and no
// finger count.
TEST(DeviceIdentityFacts, CyclicOrBrokenTreesEndTheWalks) {
  // Collections 2 and 3 name each other as parents; cookies are not in list order, and one
  // element names a parent that does not exist.
  const std::vector<HIDElement> elements{
      collection(3, 2, hid::kPageGenericDesktop, hid::kUsagePointer),
      collection(2, 3, hid::kPageGenericDesktop, hid::kUsagePointer),
      axis(5, 3, hid::kUsageX, 0, 4095),
      input(6, 99, hid::kPageDigitizer, hid::kUsageTipSwitch),
  };
  const auto device = withElements(elements);
  EXPECT_FALSE(DeviceConnection::isInPreferredTouchScope(elements, elements[2]));
  EXPECT_TRUE(DeviceConnection::buildContactSlotMap(*device).empty());
  EXPECT_EQ(DeviceConnection::readDeviceMetadata(*device).axes.x, AxisRange(0, 4095));
  EXPECT_EQ(DeviceConnection::descriptorFacts(*device, false).fingerCollectionCount, 0);
}

TEST(DeviceIdentityFacts, SlotsStopAtTheFirst256FingerCollections) {
  std::vector<HIDElement> elements{collection(1, 0, hid::kPageDigitizer, hid::kUsageTouchScreen)};
  std::uint32_t cookie = 2;
  std::vector<std::uint32_t> tipCookies;
  // Each finger uses two consecutive cookies, the Finger collection and then its Tip Switch, so
  // tipCookies[i] is 3 + 2·i.
  for (int finger = 0; finger < 300; ++finger) {
    const std::uint32_t fingerCookie = cookie++;
    elements.push_back(collection(fingerCookie, 1, hid::kPageDigitizer, hid::kUsageFinger));
    tipCookies.push_back(cookie);
    elements.push_back(input(cookie++, fingerCookie, hid::kPageDigitizer, hid::kUsageTipSwitch));
  }
  const auto device = withElements(elements);
  const auto slots = DeviceConnection::buildContactSlotMap(*device);
  EXPECT_EQ(slots.size(), 256u);
  EXPECT_EQ(slots.at(tipCookies[0]), 0);
  EXPECT_EQ(slots.at(tipCookies[255]), 255);
  EXPECT_FALSE(slots.contains(tipCookies[256]));
  EXPECT_EQ(DeviceConnection::descriptorFacts(*device, true).fingerCollectionCount, 300);
}

// A collection becomes a slot through its contents: Tip Switch, Contact Identifier and X/Y. Its
// usage does not matter, except that a Stylus is not a contact. Slots are numbered in collection
// order among the collections that qualify. Fields in a collection nested inside a Finger count
// for that Finger.
TEST(DeviceIdentityFacts, EveryCollectionHoldingAContactsFieldsIsASlot) {
  // A collection of each kind holds Tip Switch, Contact Identifier, X and Y (unless said
  // otherwise) under a Touch Screen application that also holds a Contact Count.
  enum class Kind { finger, vendor, unnamed, pen, withoutIdentifier, insideFinger };
  struct Case {
    const char* name;
    std::vector<Kind> collections;
    std::vector<std::optional<int>> slots;  // of each collection's fields; none: not mapped
  };
  const std::vector<Case> cases{
      {"all named Finger", {Kind::finger, Kind::finger}, {0, 1}},
      {"only the first named Finger", {Kind::finger, Kind::unnamed, Kind::unnamed}, {0, 1, 2}},
      {"later ones with a vendor usage", {Kind::finger, Kind::vendor}, {0, 1}},
      {"a vendor usage before a Finger", {Kind::vendor, Kind::finger}, {0, 1}},
      {"none named", {Kind::unnamed, Kind::unnamed}, {0, 1}},
      {"a pen and a collection without Contact Identifier are no contacts",
       {Kind::pen, Kind::unnamed, Kind::withoutIdentifier},
       {std::nullopt, 0, std::nullopt}},
      {"fields in a collection inside a Finger are that Finger's", {Kind::insideFinger, Kind::finger}, {0, 1}},
  };
  for (const auto& c : cases) {
    std::vector<HIDElement> elements{collection(1, 0, hid::kPageDigitizer, hid::kUsageTouchScreen)};
    elements.back().collectionType = kApplicationCollection;
    std::uint32_t cookie = 2;
    std::vector<std::vector<std::uint32_t>> fieldCookies;
    for (const Kind kind : c.collections) {
      // The contact's fields go under this cookie; for insideFinger it is replaced by the nested
      // collection's cookie, so the fields sit one level below the Finger.
      std::uint32_t parent = cookie++;
      switch (kind) {
        case Kind::finger:
        case Kind::withoutIdentifier:
          elements.push_back(collection(parent, 1, hid::kPageDigitizer, hid::kUsageFinger));
          if (kind == Kind::withoutIdentifier) elements.back().usage = 0;
          break;
        case Kind::vendor:
          elements.push_back(collection(parent, 1, hid::kPageVendor, 1));
          break;
        case Kind::unnamed:
          elements.push_back(collection(parent, 1, 0, 0));
          break;
        case Kind::pen:
          elements.push_back(collection(parent, 1, hid::kPageDigitizer, hid::kUsageStylus));
          break;
        case Kind::insideFinger:
          elements.push_back(collection(parent, 1, hid::kPageDigitizer, hid::kUsageFinger));
          elements.push_back(collection(cookie, parent, 0, 0));
          parent = cookie++;
          break;
      }
      // Applies to elements.back(), which for insideFinger is the nested collection, so the Finger
      // itself keeps its default collectionType.
      elements.back().collectionType = 2;  // Logical
      std::vector<std::uint32_t> fields;
      // Records each field's cookie so that every field of a collection can later be checked
      // against the same expected slot.
      const auto add = [&](HIDElement element) {
        fields.push_back(element.cookie);
        elements.push_back(element);
      };
      add(input(cookie++, parent, hid::kPageDigitizer, hid::kUsageTipSwitch));
      if (kind != Kind::withoutIdentifier) add(input(cookie++, parent, hid::kPageDigitizer, hid::kUsageContactIdentifier, 0, 255));
      add(axis(cookie++, parent, hid::kUsageX, 0, 4095));
      add(axis(cookie++, parent, hid::kUsageY, 0, 4095));
      fieldCookies.push_back(fields);
    }
    const std::uint32_t countCookie = cookie;
    elements.push_back(input(countCookie, 1, hid::kPageDigitizer, hid::kUsageContactCount, 0, 2));

    const auto device = withElements(elements);
    const auto slots = DeviceConnection::buildContactSlotMap(*device);
    std::int64_t contacts = 0;
    for (std::size_t i = 0; i < c.collections.size(); ++i) {
      for (const std::uint32_t field : fieldCookies[i]) {
        const auto found = slots.find(field);
        // A cookie missing from the map becomes nullopt, which is what the cases expect for
        // collections that are not contacts.
        const std::optional<int> slot = found == slots.end() ? std::nullopt : std::optional<int>(found->second);
        EXPECT_EQ(slot, c.slots[i]) << c.name << ": collection " << i << ", cookie " << field;
      }
      contacts += c.slots[i] ? 1 : 0;
    }
    EXPECT_FALSE(slots.contains(countCookie)) << c.name;
    EXPECT_EQ(DeviceConnection::descriptorFacts(*device, true).fingerCollectionCount, contacts) << c.name;
  }

  // Contact fields straight in an application collection (of any usage) make no slot: a
  // single-contact device is slot 0 without a map.
  std::vector<HIDElement> direct{collection(1, 0, hid::kPageVendor, 1), input(2, 1, hid::kPageDigitizer, hid::kUsageTipSwitch),
                                 input(3, 1, hid::kPageDigitizer, hid::kUsageContactIdentifier, 0, 255),
                                 axis(4, 1, hid::kUsageX, 0, 4095), axis(5, 1, hid::kUsageY, 0, 4095)};
  direct.front().collectionType = kApplicationCollection;
  EXPECT_TRUE(DeviceConnection::buildContactSlotMap(*withElements(direct)).empty());
}

TEST(DeviceIdentityFacts, DescriptorFactsOfATouchScreen) {
  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{.fingers = 2}.descriptor();
  const auto device = makeDevice(script);
  const auto facts = DeviceConnection::descriptorFacts(*device, true);
  EXPECT_EQ(facts, (TouchCapabilityDetector::Facts{2, true, true, true, true}));
  const auto slots = DeviceConnection::buildContactSlotMap(*device);
  // Tip, padding, identifier, X and Y of each finger.
  EXPECT_EQ(slots.size(), 10u);
  // An element-less device yields zero fingers and no X, Y or Tip Switch, yet its Contact Count
  // fact still comes out true with this second argument.
  EXPECT_EQ(DeviceConnection::descriptorFacts(*withElements({}), true),
            (TouchCapabilityDetector::Facts{0, true, false, false, false}));
}

// Two or more finger collections, or one finger collection whose sixth fact (10) allows several
// contacts, give fullDigitizer with the flag false. One plain finger collection or none gives
// singlePointMouse with the flag true, and the texts then announce probing. The count is worded
// "collection" for 1 and "collections" otherwise.
TEST(TouchCapabilityDetector, ReasonTexts) {
  struct Case {
    TouchCapabilityDetector::Facts facts;
    TouchCapabilityDetector::Verdict verdict;
  };
  const std::vector<Case> cases{
      {{2, false, true, true, true},
       {ConnectionMode::fullDigitizer, false,
        "2 finger collections without ContactCount (optional per HUT) — descriptor advertises multi-touch; current "
        "input mode and multi-touch operation remain unverified"}},
      {{10, true, true, true, true},
       {ConnectionMode::fullDigitizer, false,
        "10 finger collections with ContactCount — descriptor advertises multi-touch; current input mode and "
        "multi-touch operation remain unverified"}},
      {{1, true, true, true, true, 10},
       {ConnectionMode::fullDigitizer, false,
        "1 finger collection with ContactCount carrying up to 10 contacts over several reports — descriptor "
        "advertises multi-touch; current input mode and multi-touch operation remain unverified"}},
      {{1, true, true, true, true},
       {ConnectionMode::singlePointMouse, true,
        "1 finger collection (single-contact digitizer) — will probe for activation to enable multi-touch"}},
      {{0, true, true, false, false},
       {ConnectionMode::singlePointMouse, true,
        "no finger collections in descriptor (fingerCollections=0, hasX=true, hasY=false, hasTipSwitch=false, "
        "hasContactCount=true) — will probe feature reports and attempt activation"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TouchCapabilityDetector::classify(c.facts), c.verdict);
  // Each connection mode has a fixed display name.
  EXPECT_EQ(description(ConnectionMode::fullDigitizer), "Full Multi-touch");
  EXPECT_EQ(description(ConnectionMode::singlePointMouse), "Single Point");
  EXPECT_EQ(description(ConnectionMode::diagnostics), "Diagnostics");
}

TEST(DeviceIdentityFacts, ComparisonFieldsNeedOneCompleteReport) {
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2};
  SimHidDevice::Script script;
  script.descriptor = screen.descriptor();
  const auto device = makeDevice(script);
  const auto slots = DeviceConnection::buildContactSlotMap(*device);
  const AxisRange range(0, 4095);
  // Each slot contributes its X, Y and Tip Switch; the device adds Scan Time and Contact Count.
  // Padding and Contact Identifier get no field, so two slots give 8 entries. Only membership and
  // count are checked, not order.
  const auto fields = DeviceConnection::parserComparisonFields(*device, slots, range, range);
  using Field = ParserComparison::Field;
  std::vector<Field> values;
  for (const auto& [cookie, field] : fields) values.push_back(field);
  const std::vector<Field> expected{Field::x(0), Field::y(0), Field::tip(0), Field::x(1), Field::y(1),
                                    Field::tip(1), Field::scanTime(), Field::contactCount()};
  EXPECT_EQ(values.size(), expected.size());
  for (const auto& field : expected) EXPECT_NE(std::find(values.begin(), values.end(), field), values.end());

  // Each of these breaks the map as a whole.
  const auto elements = std::vector<HIDElement>(device->elements().begin(), device->elements().end());
  // Finds the index of the first input element with this page and usage in the copied element
  // list.
  const auto firstOf = [&](std::uint32_t page, std::uint32_t usage) {
    return std::find_if(elements.begin(), elements.end(), [&](const HIDElement& e) {
             return e.usagePage == page && e.usage == usage && isInputElementType(e.type);
           }) - elements.begin();
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<HIDElement>&)> change;
    // Defaults to the descriptor's own X range. Only the last case passes 0...32767, which no
    // longer matches the descriptor.
    AxisRange rangeX{0, 4095};
  };
  const std::vector<Case> cases{
      {"contact count on another report", [&](auto& e) { e[firstOf(hid::kPageDigitizer, hid::kUsageContactCount)].reportID = 9; }},
      {"relative X", [&](auto& e) { e[firstOf(hid::kPageGenericDesktop, hid::kUsageX)].isRelative = true; }},
      {"tip range 0...2", [&](auto& e) { e[firstOf(hid::kPageDigitizer, hid::kUsageTipSwitch)].logicalMaximum = 2; }},
      {"no scan time", [&](auto& e) { e[firstOf(hid::kPageDigitizer, hid::kUsageScanTime)].usage = 0x99; }},
      {"another X range", [](auto&) {}, AxisRange(0, 32767)},
  };
  for (const auto& c : cases) {
    auto changed = elements;
    c.change(changed);
    const auto other = withElements(changed);
    // Reuses the slot map and Y range of the unchanged device, so each case differs in exactly one
    // respect. Any mismatch empties the whole result rather than dropping a single field.
    EXPECT_TRUE(DeviceConnection::parserComparisonFields(*other, slots, c.rangeX, range).empty()) << c.name;
  }
  // A slot the map does not know.
  auto fewer = slots;
  fewer.erase(elements[firstOf(hid::kPageDigitizer, hid::kUsageTipSwitch)].cookie);
  EXPECT_TRUE(DeviceConnection::parserComparisonFields(*device, fewer, range, range).empty());
}

}  // namespace
}  // namespace orvelo
