#pragma once
// A file browser window with file icons in it, as the interaction policy describes them to
// gesture recognition: accessibility elements that compare by a key (two handles of one element
// are the same element, as the platform compares them), the window's interaction scope, the
// identity of an icon under a finger and the application that owns the window.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "interaction/FileObjectMenuIdentity.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchSurfaceApplication.h"
#include "interaction/TouchSurfaceWindow.h"
#include "ports/AccessibilityElement.h"

namespace orvelo::testing {

class KeyedElement final : public AccessibilityElement {
 public:
  explicit KeyedElement(std::string key) : key_(std::move(key)) {}
  bool isSameElement(const AccessibilityElement& other) const override {
    const auto* keyed = dynamic_cast<const KeyedElement*>(&other);
    return keyed != nullptr && keyed->key_ == key_;
  }

 private:
  std::string key_;
};

// A fresh handle each call: equal keys name the same element, never the same pointer.
inline AccessibilityElementRef keyedElement(const std::string& key) { return std::make_shared<KeyedElement>(key); }

struct FileBrowserWindow {
  std::string applicationID = "com.example.files";
  std::int32_t pid = 312;
  std::uint32_t windowID = 88;
  Rect bounds{0, 0, 2000, 1000};  // global points, the whole test screen

  TouchSurfaceWindow window() const {
    return TouchSurfaceWindow{windowID, pid, bounds, 0, TouchSurfaceNativeWindowIdentity{keyedElement("window")}};
  }

  TouchInteractionScope scope() const {
    TouchInteractionScope scope;
    scope.applicationID = applicationID;
    scope.applicationVersion = "11.0+1147";
    scope.applicationPID = pid;
    scope.windowID = windowID;
    scope.inputEpoch = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    scope.systemBuild = "24A335";
    scope.nativeWindowIdentity = TouchSurfaceNativeWindowIdentity{keyedElement("window")};
    return scope;
  }

  // The icon `objectKey`, occupying `objectBounds`, as found under a finger at `position`.
  FileObjectMenuIdentity icon(const std::string& objectKey, Rect objectBounds, Point position = {}) const {
    FileObjectMenuIdentity identity;
    identity.element = keyedElement("label-" + objectKey);
    identity.root = keyedElement("window");
    identity.elementBounds = objectBounds;
    identity.rootBounds = bounds;
    identity.window = window();
    identity.position = position;
    identity.object = keyedElement(objectKey);
    identity.objectBounds = objectBounds;
    return identity;
  }

  std::shared_ptr<const FileObjectMenuIdentity> sharedIcon(const std::string& objectKey, Rect objectBounds,
                                                           Point position = {}) const {
    return std::make_shared<const FileObjectMenuIdentity>(icon(objectKey, objectBounds, position));
  }

  TouchSurfaceApplication application() const { return TouchSurfaceApplication{applicationID, pid, std::nullopt}; }
};

}  // namespace orvelo::testing
