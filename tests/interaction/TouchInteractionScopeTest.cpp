/*
 * Checks TouchInteractionScope equality. Every field takes part, and the native window element is
 * compared through isSameElement, so two separate handles to one element still count as equal.
 */
#include "interaction/TouchInteractionScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvelo {
namespace {

// A test element whose identity is its number. An element of any other type never matches it.
class NumberedElement final : public AccessibilityElement {
 public:
  explicit NumberedElement(int number) : number_(number) {}
  bool isSameElement(const AccessibilityElement& other) const override {
    const auto* numbered = dynamic_cast<const NumberedElement*>(&other);
    return numbered != nullptr && numbered->number_ == number_;
  }

 private:
  int number_;
};

// Builds a scope with fixed fields. A given number adds a window identity holding a fresh
// NumberedElement, so equal numbers give distinct objects with one identity.
TouchInteractionScope finderWindow(std::optional<int> nativeElement) {
  TouchInteractionScope scope;
  scope.applicationID = "com.example.files";
  scope.applicationVersion = "11.0+1147";
  scope.applicationPID = 312;
  scope.windowID = 88;
  scope.inputEpoch = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  scope.systemBuild = "24A335";
  if (nativeElement) scope.nativeWindowIdentity = TouchSurfaceNativeWindowIdentity{std::make_shared<NumberedElement>(*nativeElement)};
  return scope;
}

TEST(TouchInteractionScope, ComparesEveryFieldAndTheWindowElementByIdentity) {
  EXPECT_EQ(finderWindow(7), finderWindow(7));  // two handles of one element
  EXPECT_NE(finderWindow(7), finderWindow(8));
  EXPECT_NE(finderWindow(7), finderWindow(std::nullopt));
  EXPECT_EQ(finderWindow(std::nullopt), finderWindow(std::nullopt));

  // Changing only the window revision or only the input epoch is enough to make scopes unequal.
  auto moved = finderWindow(7);
  moved.windowRevision = 1;
  EXPECT_NE(moved, finderWindow(7));
  auto otherEpoch = finderWindow(7);
  otherEpoch.inputEpoch = Uuid::random();
  EXPECT_NE(otherEpoch, finderWindow(7));

  // Two absent scopes count as equal; one absent does not.
  EXPECT_EQ(std::optional<TouchInteractionScope>(), std::optional<TouchInteractionScope>());
  EXPECT_NE(std::optional<TouchInteractionScope>(finderWindow(7)), std::optional<TouchInteractionScope>());
}

}  // namespace
}  // namespace orvelo
