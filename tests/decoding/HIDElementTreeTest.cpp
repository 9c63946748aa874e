/*
 * Checks that HIDElementTree::fromDescriptor turns report-descriptor bytes into a flat element
 * list, and that HIDReportValues reads raw reports against that list. The bytes come from
 * HidDescriptorBuilder or the shared fixtures. Elements come back in descriptor order with cookies
 * numbered from 1. Each element's parentCookie names its enclosing collection, or is 0 at top
 * level, so elements[cookie - 1] is the element with that cookie. A bad descriptor yields an error
 * value with a Failure kind and a describe() text, never a partial tree. HIDReportValues remembers
 * the last value of each element, so the order of read calls on one instance decides what each
 * call returns.
 */
#include "decoding/HIDElementTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decoding/HIDReportValues.h"
#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Failure = HIDElementTree::Failure;
using T = HidElementType;

// Plain numbers with no hid:: constant; the relative axis and the output field below use them as
// their usage and page.
constexpr std::uint32_t kUsageWheel = 0x38;
constexpr std::uint32_t kPageLed = 0x08;

// A touch screen with one finger and beside it every kind of item a tree must place: a variable
// item with fewer usages than fields, padding, a usage range, a zero-length Logical Minimum and
// Collection, a relative signed axis, a key-code array, a vendor feature with a four-byte usage,
// an output, and a second top-level application.
Bytes mixedDescriptor() {
  HidDescriptorBuilder b;
  // Report ID 1 is set once here and stays in effect for every input item until report 2 at the
  // feature, which is why the expected bit offsets keep counting across collections.
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  b.usage(hid::kUsageFinger).collection(hid::kLogical);
  // Two usages for three one-bit fields, so the third field reuses In Range, as the expected list
  // records.
  b.usage(hid::kUsageTipSwitch).usage(hid::kUsageInRange).logical(0, 1).bits(1, 3).input(hid::kDataVariable);
  // Five one-bit constant fields become a single element with reportCount 5, not five elements.
  b.bits(1, 5).input(hid::kConstant);
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).logical(0, 4095).bits(16, 1).input(hid::kDataVariable);
  b.endCollection();
  b.raw({0xA0});  // Collection without data: Physical
  // 0x14 is the zero-length Logical Minimum from the heading comment, so with Logical Maximum 1
  // the two buttons read 0 to 1.
  b.usagePage(hid::kPageButton).usageMinimum(1).usageMaximum(2).raw({0x14}).logicalMaximum(1).bits(1, 2).input(hid::kDataVariable);
  b.bits(6, 1).input(hid::kConstant);
  b.endCollection();
  // Report bits so far: 3 + 5 + 16 + 2 + 6 = 32, so the wheel starts at bit 32 and the key-code
  // array of two 8-bit codes at bit 40, ending at bit 56.
  b.usagePage(hid::kPageGenericDesktop).usage(kUsageWheel).logical(-127, 127).bits(8, 1).input(hid::kDataVariable | hid::kRelative);
  b.usagePage(hid::kPageKeyboard).usageMinimum(0).usageMaximum(0x65).logical(0, 101).bits(8, 2).input(hid::kDataArray);
  // A new report ID restarts bit offsets at 0, so the four 8-bit vendor fields sit at offsets 0,
  // 8, 16 and 24 of report 2.
  b.reportId(2).usage(hid::kPageVendor, 1).logical(0, 255).bits(8, 4).feature(hid::kDataVariable);
  b.reportId(3).usagePage(kPageLed).usage(1).logical(0, 1).bits(1, 1).output(hid::kDataVariable);
  b.endCollection();
  // An empty second application adds only a collection element with parentCookie 0, and it becomes
  // the second entry of applicationUsages.
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication).endCollection();
  return b.bytes();
}

TEST(HIDElementTree, PlacesEveryKindOfItem) {
  const auto tree = HIDElementTree::fromDescriptor(mixedDescriptor());
  ASSERT_TRUE(tree) << tree.error().describe();

  // Builds an expected data element with reportCount 1 and every flag at its default; the with
  // helper below overrides the rest.
  const auto field = [](T type, std::uint32_t page, std::uint32_t usage, std::uint32_t cookie, std::uint32_t parent,
                        std::uint32_t reportID, std::uint32_t size, std::uint32_t offset, std::int64_t min, std::int64_t max) {
    return HIDElement{.type = type, .usagePage = page, .usage = usage, .cookie = cookie, .parentCookie = parent,
                      .reportID = reportID, .reportSize = size, .reportCount = 1, .bitOffset = offset,
                      .logicalMinimum = min, .logicalMaximum = max};
  };
  // Collections carry no report fields, only page, usage, cookie, parent and collection kind.
  const auto collection = [](std::uint32_t page, std::uint32_t usage, std::uint32_t cookie, std::uint32_t parent,
                             std::uint8_t type) {
    return HIDElement{.type = T::collection, .usagePage = page, .usage = usage, .cookie = cookie,
                      .parentCookie = parent, .collectionType = type};
  };
  // Takes the element by value, so change edits a copy and the returned copy is the altered
  // element.
  const auto with = [](HIDElement e, const std::function<void(HIDElement&)>& change) {
    change(e);
    return e;
  };
  // Listed in cookie order: element i has cookie i + 1, and each parent names the collection
  // opened above it. Fields after the Physical collection closes return to parent 1. The Physical
  // collection had no pending usage, so its page and usage are both 0.
  const std::vector<HIDElement> expected{
      collection(hid::kPageDigitizer, hid::kUsageTouchScreen, 1, 0, hid::kApplication),
      collection(hid::kPageDigitizer, hid::kUsageFinger, 2, 1, hid::kLogical),
      field(T::inputMisc, hid::kPageDigitizer, hid::kUsageTipSwitch, 3, 2, 1, 1, 0, 0, 1),
      field(T::inputMisc, hid::kPageDigitizer, hid::kUsageInRange, 4, 2, 1, 1, 1, 0, 1),
      // The third field has no usage of its own and repeats the last one.
      field(T::inputMisc, hid::kPageDigitizer, hid::kUsageInRange, 5, 2, 1, 1, 2, 0, 1),
      with(field(T::inputMisc, hid::kPageDigitizer, 0, 6, 2, 1, 1, 3, 0, 1),
           [](HIDElement& e) { e.reportCount = 5, e.isConstant = true; }),
      field(T::inputAxis, hid::kPageGenericDesktop, hid::kUsageX, 7, 2, 1, 16, 8, 0, 4095),
      collection(0, 0, 8, 1, hid::kPhysical),
      field(T::inputButton, hid::kPageButton, 1, 9, 8, 1, 1, 24, 0, 1),
      field(T::inputButton, hid::kPageButton, 2, 10, 8, 1, 1, 25, 0, 1),
      with(field(T::inputMisc, hid::kPageButton, 0, 11, 8, 1, 6, 26, 0, 1), [](HIDElement& e) { e.isConstant = true; }),
      with(field(T::inputAxis, hid::kPageGenericDesktop, kUsageWheel, 12, 1, 1, 8, 32, -127, 127),
           [](HIDElement& e) { e.isRelative = true; }),
      with(field(T::inputScanCodes, hid::kPageKeyboard, 0, 13, 1, 1, 8, 40, 0, 101),
           [](HIDElement& e) { e.reportCount = 2, e.isArray = true; }),
      field(T::feature, hid::kPageVendor, 1, 14, 1, 2, 8, 0, 0, 255),
      field(T::feature, hid::kPageVendor, 1, 15, 1, 2, 8, 8, 0, 255),
      field(T::feature, hid::kPageVendor, 1, 16, 1, 2, 8, 16, 0, 255),
      field(T::feature, hid::kPageVendor, 1, 17, 1, 2, 8, 24, 0, 255),
      field(T::output, kPageLed, 1, 18, 1, 3, 1, 0, 0, 1),
      collection(hid::kPageGenericDesktop, hid::kUsageMouse, 19, 0, hid::kApplication),
  };
  // Sizes are checked first so the per-element loop cannot index past either vector.
  ASSERT_EQ(tree->elements().size(), expected.size());
  // Each mismatch names its index, which is the element's cookie minus 1.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tree->elements()[i], expected[i]) << "element " << i;

  // True because the descriptor declares report IDs, which also makes each length below one byte
  // longer than its payload.
  EXPECT_TRUE(tree->numberedReports());
  EXPECT_EQ(tree->maxReportLength(HidReportType::input), 8u);  // 56 bits and the report ID
  // Four 8-bit vendor fields are 32 bits, 4 bytes, plus the ID byte.
  EXPECT_EQ(tree->maxReportLength(HidReportType::feature), 5u);
  // One LED bit rounds up to one byte, plus the ID byte.
  EXPECT_EQ(tree->maxReportLength(HidReportType::output), 2u);
  // Only the two top-level Application collections appear, in descriptor order; the Logical and
  // Physical collections are left out.
  EXPECT_EQ(HIDElementTree::applicationUsages(tree->elements()),
            (std::vector<HidUsagePair>{{hid::kPageDigitizer, hid::kUsageTouchScreen},
                                       {hid::kPageGenericDesktop, hid::kUsageMouse}}));
}

TEST(HIDElementTree, BuildsTheTreesOfTheFixtureTouchscreens) {
  // Each finger of the multi-finger screen is a Logical collection under the application with
  // Tip Switch, padding, Contact Identifier, X and Y; the report-wide items follow.
  const fixtures::MultiFingerTouchScreen screen{.fingers = 10};
  const auto tree = HIDElementTree::fromDescriptor(screen.descriptor());
  ASSERT_TRUE(tree);
  const auto& elements = tree->elements();
  // One application, then ten fingers of one collection and five fields each, then three
  // report-wide elements; padding counts as an element here.
  ASSERT_EQ(elements.size(), 1 + 10 * 6 + 3u);
  int fingers = 0;
  for (const HIDElement& e : elements) {
    if (e.usagePage == hid::kPageDigitizer && e.usage == hid::kUsageFinger) {
      ++fingers;
      // Every Finger collection sits directly under the application, which has cookie 1.
      EXPECT_EQ(e.parentCookie, 1u);
    }
    if (e.usagePage == hid::kPageGenericDesktop && e.usage == hid::kUsageY) {
      // Cookie c is at index c - 1, so this looks up the Y field's parent collection.
      EXPECT_EQ(elements[e.parentCookie - 1].usage, hid::kUsageFinger);
      EXPECT_EQ(e.type, T::inputAxis);
    }
  }
  EXPECT_EQ(fingers, 10);
  // The input length is the fixture's payload plus one byte for its report ID.
  EXPECT_EQ(tree->maxReportLength(HidReportType::input), static_cast<std::size_t>(screen.payloadLength() + 1));
  // The report-wide feature element is declared after every input item, so it is last.
  EXPECT_EQ(elements.back().type, T::feature);
  EXPECT_EQ(elements.back().usage, hid::kUsageContactCountMaximum);

  // The pen's Stylus is a Physical collection inside the Pen application, not inside the touch
  // screen; an unnumbered screen declares no report IDs.
  const auto pen = HIDElementTree::fromDescriptor(fixtures::PenAndTouchScreen{}.descriptor());
  ASSERT_TRUE(pen);
  // Index 1 is cookie 2, the Stylus collection right after the Pen application at cookie 1.
  EXPECT_EQ(pen->elements()[1].usage, hid::kUsageStylus);
  EXPECT_EQ(pen->elements()[1].parentCookie, 1u);
  // The pen's first field belongs to the Stylus collection, cookie 2.
  EXPECT_EQ(pen->elements()[2].parentCookie, 2u);
  EXPECT_EQ(HIDElementTree::applicationUsages(pen->elements()).size(), 2u);
  const auto unnumbered = HIDElementTree::fromDescriptor(fixtures::MultiFingerTouchScreen{.reportId = 0, .featureReportId = std::nullopt}.descriptor());
  ASSERT_TRUE(unnumbered);
  EXPECT_FALSE(unnumbered->numberedReports());
}

// One refusal case: a label for the failure message, the items to build, and the Failure kind
// expected.
struct BadDescriptor {
  const char* name;
  std::function<void(HidDescriptorBuilder&)> build;
  Failure failure;
};

TEST(HIDElementTree, RefusesBadDescriptorsWholeAndSaysWhy) {
  // Opens an application and never closes it, for the left-open case.
  const auto open = [](HidDescriptorBuilder& b) {
    b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication);
  };
  // Several cases break a second rule too. The 65 collections and 33 pushes are never closed, yet
  // the depth failure is expected, so depth wins as soon as the item is read, before the balance
  // check at the end.
  const std::vector<BadDescriptor> cases{
      {"empty", [](HidDescriptorBuilder&) {}, Failure::emptyDescriptor},
      {"item cut short", [](HidDescriptorBuilder& b) { b.raw({0x26, 0xFF}); }, Failure::truncatedItem},
      {"long item cut short", [](HidDescriptorBuilder& b) { b.raw({0xFE, 0x04, 0x00, 0x01}); }, Failure::truncatedItem},
      {"reserved item type", [](HidDescriptorBuilder& b) { b.raw({0x0C}); }, Failure::reservedItem},
      {"reserved main tag", [](HidDescriptorBuilder& b) { b.raw({0xD0}); }, Failure::reservedItem},
      {"end without collection", [](HidDescriptorBuilder& b) { b.endCollection(); }, Failure::unbalancedCollection},
      {"collection left open", open, Failure::unbalancedCollection},
      {"65 open collections",
       [](HidDescriptorBuilder& b) {
         // The 65th open collection is the one too deep.
         for (int i = 0; i < 65; ++i) b.collection(hid::kLogical);
       },
       Failure::collectionDepth},
      {"33 pushes",
       [](HidDescriptorBuilder& b) {
         for (int i = 0; i < 33; ++i) b.push();
       },
       Failure::pushDepth},
      {"pop without push", [](HidDescriptorBuilder& b) { b.pop(); }, Failure::unbalancedPush},
      {"push left", [](HidDescriptorBuilder& b) { b.push().bits(8, 1).input(hid::kDataVariable); }, Failure::unbalancedPush},
      {"report ID 0", [](HidDescriptorBuilder& b) { b.raw({0x85, 0x00}); }, Failure::invalidReportID},
      {"report ID 256", [](HidDescriptorBuilder& b) { b.raw({0x86, 0x00, 0x01}); }, Failure::invalidReportID},
      {"report size 33", [](HidDescriptorBuilder& b) { b.bits(33, 1).input(hid::kDataVariable); }, Failure::reportSize},
      {"report size 0", [](HidDescriptorBuilder& b) { b.bits(0, 1).feature(hid::kDataVariable); }, Failure::reportSize},
      {"report count 4097", [](HidDescriptorBuilder& b) { b.bits(1, 4097).input(hid::kConstant); }, Failure::reportCount},
      {"32,769 bits in one report",
       [](HidDescriptorBuilder& b) {
         // 8 × 4096 = 32,768 bits fill the report; one more bit makes 32,769.
         b.bits(8, 4096).input(hid::kConstant).bits(1, 1).input(hid::kConstant);
       },
       Failure::reportTooLong},
      {"reversed usage range",
       [](HidDescriptorBuilder& b) { b.usageMinimum(5).usageMaximum(4).bits(1, 2).input(hid::kDataVariable); },
       Failure::usageRange},
      {"usage range of 4097",
       [](HidDescriptorBuilder& b) { b.usageMinimum(0).usageMaximum(4096).bits(1, 1).input(hid::kDataVariable); },
       Failure::usageRange},
      {"usage minimum alone", [](HidDescriptorBuilder& b) { b.usageMinimum(1).bits(1, 1).input(hid::kDataVariable); },
       Failure::usageRange},
      {"16,385 elements",
       [](HidDescriptorBuilder& b) {
         // Five reports of 4096 one-bit fields: the first four make 16,384 elements, so the fifth
         // report's first field is the 16,385th.
         for (int id = 1; id <= 5; ++id) b.reportId(static_cast<std::uint32_t>(id)).bits(1, 4096).input(hid::kDataVariable);
       },
       Failure::tooManyElements},
  };
  // A fresh builder per case keeps items of one case out of the next.
  for (const auto& c : cases) {
    HidDescriptorBuilder b;
    c.build(b);
    const auto tree = HIDElementTree::fromDescriptor(b.bytes());
    // ASSERT stops before error() is read from a result that succeeded.
    ASSERT_FALSE(tree) << c.name;
    EXPECT_EQ(tree.error().failure, c.failure) << c.name << ": " << tree.error().describe();
  }

  // 65,537 bytes, one more than 64 KiB, fails on length alone.
  const Bytes huge(65537, 0x00);
  EXPECT_EQ(HIDElementTree::fromDescriptor(huge).error().failure, Failure::descriptorTooLong);
  HidDescriptorBuilder b;
  // The 40-bit size is refused only when the Input item uses it, so the reported position is that
  // item's offset, taken just before it is added.
  b.reportId(1).bits(40, 1);
  const std::size_t at = b.size();
  b.input(hid::kDataVariable);
  const auto error = HIDElementTree::fromDescriptor(b.bytes()).error();
  EXPECT_EQ(error.describe(), "reportSize 40 at byte " + std::to_string(at));
}

// What changed, as (usage, value) pairs.
std::vector<std::pair<std::uint32_t, std::int64_t>> changed(HIDReportValues& values, const std::vector<HIDElement>& elements,
                                                            const Bytes& report) {
  std::vector<std::pair<std::uint32_t, std::int64_t>> out;
  // elementIndex points into the same element list the values were built from, so the element's
  // usage labels each value.
  for (const auto& v : values.read(report)) out.emplace_back(elements[v.elementIndex].usage, v.value);
  return out;
}

TEST(HIDReportValues, GivesTheChangedValuesOfEachReportInDescriptorOrder) {
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2};
  const auto tree = HIDElementTree::fromDescriptor(screen.descriptor());
  ASSERT_TRUE(tree);
  const auto& elements = tree->elements();
  // One instance across the whole test: each read is compared against the values the previous read
  // left behind.
  HIDReportValues values(elements);
  using V = std::vector<std::pair<std::uint32_t, std::int64_t>>;
  constexpr std::uint32_t tip = hid::kUsageTipSwitch, id = hid::kUsageContactIdentifier, x = hid::kUsageX,
                          y = hid::kUsageY, count = hid::kUsageContactCount, scan = hid::kUsageScanTime;

  // The first report gives every value (padding carries none).
  EXPECT_EQ(changed(values, elements, screen.report({{true, 7, 100, 200}}, 1, 10)),
            (V{{tip, 1}, {id, 7}, {x, 100}, {y, 200}, {tip, 0}, {id, 0}, {x, 0}, {y, 0}, {count, 1}, {scan, 10}}));
  // Then only what changed.
  EXPECT_EQ(changed(values, elements, screen.report({{true, 7, 101, 200}, {true, 8, 5, 6}}, 2, 20)),
            (V{{x, 101}, {tip, 1}, {id, 8}, {x, 5}, {y, 6}, {count, 2}, {scan, 20}}));
  // The frame boundaries come on every report, changed or not.
  EXPECT_EQ(changed(values, elements, screen.report({{true, 7, 101, 200}, {true, 8, 5, 6}}, 2, 20)),
            (V{{count, 2}, {scan, 20}}));
  // A report cut short gives the fields it holds; another report ID and an empty report nothing.
  Bytes cut = screen.report({{false, 7, 101, 200}}, 2, 20);
  // Keeps the report ID and the first payload byte, which holds the first finger's tip bit and
  // padding only.
  cut.resize(2);
  // Tip went from 1 to 0. Contact Count and Scan Time lie past the cut, so even these otherwise
  // repeated values are missing.
  EXPECT_EQ(changed(values, elements, cut), (V{{tip, 0}}));
  // Report ID 9 is not declared, so the report is ignored.
  EXPECT_EQ(changed(values, elements, Bytes{9, 1, 2, 3}), V{});
  EXPECT_EQ(changed(values, elements, Bytes{}), V{});
}

TEST(HIDReportValues, FrameBoundariesComeAfterTheOtherValuesAndForgettingRepeatsThemAll) {
  // Scan Time ahead of the contact, as many controllers declare it; Contact Count after it.
  HidDescriptorBuilder b;
  // Scan Time gets its own 16-bit field before the Finger collection, then Contact Count follows
  // the finger.
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  b.usage(hid::kUsageScanTime).logical(0, 65535).bits(16, 1).input(hid::kDataVariable);
  b.usage(hid::kUsageFinger).collection(hid::kLogical);
  b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  b.bits(7, 1).input(hid::kConstant);
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).logical(0, 4095).bits(16, 1).input(hid::kDataVariable);
  b.endCollection();
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageContactCount).logical(0, 1).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
  const auto tree = HIDElementTree::fromDescriptor(b.bytes());
  ASSERT_TRUE(tree);
  HIDReportValues values(tree->elements());
  using V = std::vector<std::pair<std::uint32_t, std::int64_t>>;
  constexpr std::uint32_t tip = hid::kUsageTipSwitch, x = hid::kUsageX, count = hid::kUsageContactCount,
                          scan = hid::kUsageScanTime;
  // Report 1: Scan Time 0x0102, tip down, X 0x0304, Contact Count 1.
  const Bytes report{1, 0x02, 0x01, 0x01, 0x04, 0x03, 0x01};
  // Scan Time is declared first yet comes out last but one, after the finger's values and just
  // before Contact Count.
  EXPECT_EQ(changed(values, tree->elements(), report), (V{{tip, 1}, {x, 0x304}, {scan, 0x102}, {count, 1}}));
  // Nothing changed, so only the two frame values come back.
  EXPECT_EQ(changed(values, tree->elements(), report), (V{{scan, 0x102}, {count, 1}}));
  // forget clears the remembered values, so the next read reports everything as if it were the
  // first.
  values.forget();
  EXPECT_EQ(changed(values, tree->elements(), report), (V{{tip, 1}, {x, 0x304}, {scan, 0x102}, {count, 1}}));
  EXPECT_EQ(changed(values, tree->elements(), report), (V{{scan, 0x102}, {count, 1}}));
}

TEST(HIDReportValues, RepeatsRelativeValuesAndSignExtendsSignedOnes) {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication);
  b.usagePage(hid::kPageButton).usage(1).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  b.bits(7, 1).input(hid::kConstant);
  // Relative and signed: the minimum of -127 makes the 8-bit field sign-extend.
  b.usagePage(hid::kPageGenericDesktop).usage(kUsageWheel).logical(-127, 127).bits(8, 1).input(hid::kDataVariable | hid::kRelative);
  // 12 bits signed: 0xFFF is -1 and 0x800 is -2048 once sign-extended from bit 11.
  b.usage(hid::kUsageX).logical(-2048, 2047).bits(12, 1).input(hid::kDataVariable);
  b.endCollection();
  const auto tree = HIDElementTree::fromDescriptor(b.bytes());
  ASSERT_TRUE(tree);
  HIDReportValues values(tree->elements());
  using V = std::vector<std::pair<std::uint32_t, std::int64_t>>;
  // Unnumbered: the report is the payload. X = -1 (0xFFF) spans bytes 2 and 3.
  EXPECT_EQ(changed(values, tree->elements(), Bytes{0x01, 0xFF, 0xFF, 0x0F}), (V{{1, 1}, {kUsageWheel, -1}, {hid::kUsageX, -1}}));
  // The same report again: the relative wheel is reported though unchanged, while the absolute
  // button and X are not.
  EXPECT_EQ(changed(values, tree->elements(), Bytes{0x01, 0xFF, 0xFF, 0x0F}), (V{{kUsageWheel, -1}}));
  // The wheel at 0 yields nothing, X 0x800 gives -2048, and the button is unchanged.
  EXPECT_EQ(changed(values, tree->elements(), Bytes{0x01, 0x00, 0x00, 0x08}), (V{{hid::kUsageX, -2048}}));
}

}  // namespace
}  // namespace orvelo
