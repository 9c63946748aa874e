#pragma once
// The generic region rules: what kind of surface a parent chain (leaf first) leads to, from the
// roles met on the way (sliders, toolbars, menus, text, canvases, controls, scroll areas) and the
// recognised application surfaces. The collector classifies every touched chain with them, and
// checks a surface profile against them. Pure: any thread.

#include <optional>
#include <span>
#include <string>

#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchSurfaceHierarchy.h"

namespace orvelo {

// How the parent walk of a chain ended.
enum class TouchSurfaceWalkRoot {
  window,       // at a window element
  application,  // at the application element (the desktop, or a window-less surface)
  other,        // anything else: a cycle, another process, a missing role or parent, the depth limit
};

constexpr TouchSurfaceWalkRoot walkRoot(TouchSurfaceHierarchy::Termination termination) {
  switch (termination) {
    case TouchSurfaceHierarchy::Termination::windowReached:
      return TouchSurfaceWalkRoot::window;
    case TouchSurfaceHierarchy::Termination::applicationReached:
      return TouchSurfaceWalkRoot::application;
    case TouchSurfaceHierarchy::Termination::cycle:
    case TouchSurfaceHierarchy::Termination::ownerChanged:
    case TouchSurfaceHierarchy::Termination::roleUnavailable:
    case TouchSurfaceHierarchy::Termination::parentUnavailable:
    case TouchSurfaceHierarchy::Termination::depthLimit:
      return TouchSurfaceWalkRoot::other;
  }
  return TouchSurfaceWalkRoot::other;
}

// The region of the chain, or none when it is unclassified (empty, ended elsewhere than at a
// window or the application, or matching no rule). `subroles` holds one entry per role where
// they were read; `inactiveListLabel` says the touched element is an unfocused text field in a
// file-browser list row. A touched control gives `unknown`, which is a region.
std::optional<TouchInteractionRegion> classifyRegion(std::span<const std::string> roles,
                                                     std::span<const std::optional<std::string>> subroles,
                                                     const TouchInteractionScope* scope, TouchSurfaceWalkRoot root,
                                                     bool inactiveListLabel);

}  // namespace orvelo
