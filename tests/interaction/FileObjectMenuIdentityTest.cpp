/*
 * Checks when a file-object menu identity taken at one moment still counts as the click target
 * recorded earlier. Two identities match only when their window, root, root bounds and object
 * agree, and both the anchor and contact points fall inside the object bounds. A verified click
 * anchor can override a rebuilt object, and a conflicting one blocks a match, but only at that
 * exact point. Elements are compared by key, never by pointer, so freshly built handles can stand
 * for the same element.
 */
#include "interaction/FileObjectMenuIdentity.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace orvelo {
namespace {

// Elements compare by a key, as the platform compares two handles of one element.
class KeyedElement final : public AccessibilityElement {
 public:
  // Holds the key that decides sameness; two instances built separately with equal keys count as
  // one element.
  explicit KeyedElement(std::string key) : key_(std::move(key)) {}
  // True only for another KeyedElement with an equal key; any other subclass of
  // AccessibilityElement is never the same element.
  bool isSameElement(const AccessibilityElement& other) const override {
    const auto* keyed = dynamic_cast<const KeyedElement*>(&other);
    return keyed != nullptr && keyed->key_ == key_;
  }

 private:
  std::string key_;
};

// Builds a new shared handle on each call, so a match between two fileIcon results must come from
// isSameElement and not from pointer equality.
AccessibilityElementRef element(const std::string& key) { return std::make_shared<KeyedElement>(key); }

// Every field except the label and object keys is identical across calls. The object spans x
// 100..164 and y 100..180 inside an 800 by 600 window.
FileObjectMenuIdentity fileIcon(const std::string& objectKey) {
  FileObjectMenuIdentity identity;
  identity.element = element("label-" + objectKey);
  identity.root = element("window");
  identity.rootBounds = Rect(0, 0, 800, 600);
  // The native window identity uses the same "window" key as the root.
  identity.window = TouchSurfaceWindow{42, 300, Rect(0, 0, 800, 600), 0, TouchSurfaceNativeWindowIdentity{element("window")}};
  identity.object = element(objectKey);
  identity.objectBounds = Rect(100, 100, 64, 80);
  return identity;
}

TEST(FileObjectMenuIdentity, MatchesTheSameObjectWhenBothPointsAreInsideIt) {
  const auto first = fileIcon("report.pdf");
  const auto second = fileIcon("report.pdf");  // fresh handles of the same elements
  // Anchor (110,110) and contact (140,170) both lie inside x [100,164) and y [100,180).
  EXPECT_TRUE(second.matchesClickTarget(first, {110, 110}, {140, 170}));
  EXPECT_FALSE(second.matchesClickTarget(first, {110, 110}, {164, 170}));  // contact on the right edge: outside
  EXPECT_FALSE(second.matchesClickTarget(first, {99.5, 110}, {110, 110}));  // anchor outside
}

// Each case starts from a fresh identity and changes a single field, so any one difference alone
// must refuse the match.
TEST(FileObjectMenuIdentity, RefusesAnotherWindowRootOrObject) {
  const auto first = fileIcon("report.pdf");
  struct Case {
    const char* name;
    std::function<void(FileObjectMenuIdentity&)> change;
  };
  const Case cases[] = {
      {"window number", [](auto& id) { id.window.id = 43; }},
      {"window layer", [](auto& id) { id.window.layer = 3; }},
      {"window bounds", [](auto& id) { id.window.bounds.size.width = 801; }},
      {"native window absent", [](auto& id) { id.window.nativeIdentity.reset(); }},
      {"native window other", [](auto& id) { id.window.nativeIdentity = TouchSurfaceNativeWindowIdentity{element("x")}; }},
      {"root element", [](auto& id) { id.root = element("other-window"); }},
      {"root bounds", [](auto& id) { id.rootBounds.origin.y = 1; }},
      {"object element", [](auto& id) { id.object = element("notes.txt"); }},
  };
  for (const auto& c : cases) {
    auto second = fileIcon("report.pdf");
    c.change(second);
    EXPECT_FALSE(second.matchesClickTarget(first, {110, 110}, {120, 120})) << c.name;
  }
}

TEST(FileObjectMenuIdentity, AnchorsVerifiedOrConflictingAtThatVeryPointDecide) {
  const auto first = fileIcon("report.pdf");

  auto redrawn = fileIcon("report.pdf (redrawn)");  // the browser rebuilt the element
  // The object key differs, so without an anchor the object comparison fails.
  EXPECT_FALSE(redrawn.matchesClickTarget(first, {110, 110}, {120, 120}));
  redrawn.verifiedClickAnchor = Point{110, 110};
  // A verified anchor equal to the anchor point accepts the match despite the different object.
  EXPECT_TRUE(redrawn.matchesClickTarget(first, {110, 110}, {120, 120}));
  EXPECT_FALSE(redrawn.matchesClickTarget(first, {111, 110}, {120, 120}));  // verified elsewhere

  auto conflicting = fileIcon("report.pdf");
  conflicting.conflictingClickAnchor = Point{110, 110};
  EXPECT_FALSE(conflicting.matchesClickTarget(first, {110, 110}, {120, 120}));
  EXPECT_TRUE(conflicting.matchesClickTarget(first, {111, 110}, {120, 120}));
}

}  // namespace
}  // namespace orvelo
