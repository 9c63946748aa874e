#pragma once
// The role chains the surface classifier recognises, as data beside the shipped approvals: the
// control roles that make a touch stay classic, the file browser's chains with the region and
// profile each stands for, and the document viewer's page chain. Chains are written leaf first,
// as the parent walk reports them; roles and subroles are the platform's accessibility names,
// compared as exact texts. Adding a recognised surface is adding a row here.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "interaction/ShippedInteractionSurfaces.h"
#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchInteractionSurfaceProfile.h"

namespace orvelo {

// A touch anywhere inside one of these classifies as `unknown` (a region, not unclassified).
inline constexpr std::array<std::string_view, 7> kTouchSurfaceControlRoles{
    "AXButton", "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXDisclosureTriangle", "AXRow", "AXTabGroup",
};

// One position of a chain: the role it must have and, when not empty, the subrole.
struct TouchSurfaceChainElement {
  std::string_view role;
  std::string_view subrole;
};

// One row of the file browser's chain table.
struct TouchSurfaceFileManagerChain {
  enum class Anchor {
    application,  // `elements` is the whole chain, ending at the application (the desktop)
    window,       // `elements` is what comes before the four window roles, exactly
  };
  static constexpr std::size_t kCapacity = 4;

  Anchor anchor = Anchor::window;
  std::array<TouchSurfaceChainElement, kCapacity> elements{};
  std::size_t count = 0;
  bool needsInactiveListLabel = false;  // only an unfocused list label matches
  TouchInteractionRegion region = TouchInteractionRegion::unknown;
  std::optional<TouchInteractionSurfaceProfile> profile;

  constexpr TouchSurfaceFileManagerChain(Anchor anchor, std::initializer_list<TouchSurfaceChainElement> chain,
                                         TouchInteractionRegion region,
                                         std::optional<TouchInteractionSurfaceProfile> profile,
                                         bool needsInactiveListLabel = false)
      : anchor(anchor), needsInactiveListLabel(needsInactiveListLabel), region(region), profile(profile) {
    for (const auto& element : chain) elements[count++] = element;
  }
};

// The four roles that end every chain inside a file browser window, leaf first.
inline constexpr std::array<std::string_view, 4> kFileManagerWindowRoles{"AXScrollArea", "AXSplitGroup",
                                                                         "AXSplitGroup", "AXWindow"};

// Tried in order; the first row that matches wins. A window chain with nothing before the four
// window roles is the browser's background without a known view (handled before this table).
inline constexpr auto kFileManagerChains = [] {
  using A = TouchSurfaceFileManagerChain::Anchor;
  using R = TouchInteractionRegion;
  using P = TouchInteractionSurfaceProfile;
  return std::array<TouchSurfaceFileManagerChain, 11>{{
      {A::application, {{"AXGroup", {}}, {"AXScrollArea", {}}, {"AXApplication", {}}}, R::fileBrowserBackground,
       P::finderDesktop},
      {A::application, {{"AXImage", {}}, {"AXGroup", {}}, {"AXScrollArea", {}}, {"AXApplication", {}}},
       R::fileBrowserObject, P::finderDesktop},
      {A::window, {{"AXOutline", {}}}, R::fileBrowserBackground, P::finderListView},
      {A::window, {{"AXList", "AXCollectionList"}}, R::fileBrowserBackground, P::finderIconView},
      {A::window, {{"AXCell", {}}, {"AXRow", {}}, {"AXOutline", {}}}, R::fileBrowserObject, P::finderListView},
      {A::window, {{"AXStaticText", {}}, {"AXCell", {}}, {"AXRow", {}}, {"AXOutline", {}}}, R::fileBrowserObject,
       P::finderListView},
      {A::window, {{"AXImage", {}}, {"AXCell", {}}, {"AXRow", {}}, {"AXOutline", {}}}, R::fileBrowserObject,
       P::finderListView},
      {A::window, {{"AXTextField", {}}, {"AXCell", {}}, {"AXRow", {}}, {"AXOutline", {}}}, R::fileBrowserObject,
       P::finderListView, true},
      // Icon view: the item group inside a section list inside the collection list.
      {A::window, {{"AXGroup", {}}, {"AXList", "AXSectionList"}, {"AXList", "AXCollectionList"}},
       R::fileBrowserObject, P::finderIconView},
      {A::window,
       {{"AXImage", {}}, {"AXGroup", {}}, {"AXList", "AXSectionList"}, {"AXList", "AXCollectionList"}},
       R::fileBrowserObject, P::finderIconView},
      {A::window,
       {{"AXStaticText", {}}, {"AXGroup", {}}, {"AXList", "AXSectionList"}, {"AXList", "AXCollectionList"}},
       R::fileBrowserObject, P::finderIconView},
  }};
}();

// The document viewer's page body: [AXGroup or AXStaticText], AXGroup*, AXPage, then the
// document container and the roles above it; or the container chain alone.
inline constexpr std::array<std::string_view, 4> kDocumentContainerChain{"AXGroup", "AXScrollArea", "AXSplitGroup",
                                                                         "AXWindow"};
inline constexpr std::string_view kDocumentContainerSubrole = "AXSharedDocumentContainer";
inline constexpr std::string_view kDocumentPageRole = "AXPage";
// The only subrole allowed below the container besides none.
inline constexpr std::string_view kDocumentBodySubrole = "AXUnknown";
inline constexpr std::size_t kDocumentMaxRoles = 16;

// Whether `scope` is exactly the application, version and build `profile` is pinned to. An
// absent scope, or a profile no shipped surface names, is pinned to nothing.
inline bool scopeIsPinnedTo(const TouchInteractionScope* scope, TouchInteractionSurfaceProfile profile) {
  const auto pinned = pinnedApplicationSurface(profile);
  return scope && pinned && scope->applicationID == pinned->applicationID &&
         scope->applicationVersion == pinned->applicationVersion && scope->systemBuild == pinned->systemBuild;
}

}  // namespace orvelo
