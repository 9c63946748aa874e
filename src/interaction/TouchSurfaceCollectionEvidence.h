#pragma once
// How far one accessibility collection under a finger got and why it stopped, with the shape of
// the touched element's parent chain as role and subrole codes only (never names or contents of
// the user's documents). Travels in the surface observation, the probe's log lines and evidence,
// the interaction runtime evidence and the support report. A plain value, any thread.
//
// JSON: {"step", "outcome"} always; "retriedFinderRowHit", "windowAssociation" and "hierarchy"
// only when present. The hierarchy writes "roles", "subroles" (null for an absent subrole),
// "termination", and "listLabelFocused" only when present.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"
#include "interaction/TouchSurfaceHierarchy.h"

namespace orvelo {

struct TouchSurfaceCollectionEvidence {
  // The collection step at which collection ended, in the order the collector takes them.
  enum class Step {
    permission,
    applicationVersion,
    windowLookup,
    applicationMessaging,
    hitTest,
    elementOwner,
    elementGeometry,
    hierarchy,
    windowAssociation,
    textInterfaces,
    selectionGeometry,
    windowMonitoring,
    selectionRecheck,
    windowRecheck,
    fileObjectRecheck,
    fileObjectGeometry,
    fileClickAnchorRecheck,
    completed,
    delivery,
  };

  // How collection ended: `collected` produced a usable observation, the others name the failure.
  enum class Outcome {
    collected,
    unavailable,
    permissionDenied,
    timedOut,
    axCannotComplete,
    applicationVersionUnavailable,
    windowUnavailable,
    windowOwnerMismatch,
    hitUnavailable,
    elementOwnerMismatch,
    geometryUnavailable,
    geometryInvalid,
    hierarchyIncomplete,
    surfaceUnrecognized,
    windowChanged,
    windowGeometryMismatch,
    windowAmbiguous,
  };

  // How the touched element was tied to its window.
  enum class WindowAssociation {
    uniqueCGFrame,   // a window-server window frame that no other candidate shares
    nativeAXWindow,  // the accessibility window element
  };

  // The parent chain of the touched element, leaf first, as codes.
  struct HierarchyShape {
    static constexpr std::size_t kMaxRoles = 16;

    // Texts are the accessibility role names; any other role is `other`.
    enum class Role {
      textField,
      staticText,
      image,
      cell,
      row,
      outline,
      group,
      scrollArea,
      splitGroup,
      window,
      application,
      list,
      toolbar,
      button,
      menu,
      menuItem,
      slider,
      scrollBar,
      textArea,
      comboBox,
      layoutArea,
      checkBox,
      radioButton,
      popUpButton,
      disclosureTriangle,
      tabGroup,
      unknown,
      other,
    };

    // Texts are the accessibility subrole names; any other subrole is `other`.
    enum class Subrole { sectionList, collectionList, other };

    std::vector<Role> roles;                   // at most kMaxRoles, the touched element first
    std::vector<std::optional<Subrole>> subroles;  // one per role
    TouchSurfaceHierarchy::Termination termination = TouchSurfaceHierarchy::Termination::depthLimit;
    std::optional<bool> listLabelFocused;  // focus of a touched text field, when it was read

    // The shape of texts exactly as read (leaf first): the first kMaxRoles roles, each subrole
    // at its role's position (cut to the roles, missing ones absent).
    static HierarchyShape make(std::span<const std::string> roles, std::span<const std::optional<std::string>> subroles,
                               TouchSurfaceHierarchy::Termination termination, std::optional<bool> listLabelFocused);

    // "AXImage>AXGroup>AXList[AXSectionList]": each role's text, with its subrole's in brackets
    // when present, joined by ">". Empty for an empty shape.
    std::string summary() const;

    friend bool operator==(const HierarchyShape&, const HierarchyShape&) = default;
  };

  Step step = Step::permission;
  std::optional<bool> retriedFinderRowHit;  // the file-browser row hit test was repeated
  Outcome outcome = Outcome::unavailable;
  std::optional<WindowAssociation> windowAssociation;
  std::optional<HierarchyShape> hierarchy;

  // Whether the walk from a file-browser row's text, image or cell lost its parent: the collector
  // then repeats the row hit test once.
  bool lostFinderRowParent() const;

  friend bool operator==(const TouchSurfaceCollectionEvidence&, const TouchSurfaceCollectionEvidence&) = default;
};

void to_json(nlohmann::json& json, const TouchSurfaceCollectionEvidence::HierarchyShape& shape);
void to_json(nlohmann::json& json, const TouchSurfaceCollectionEvidence& evidence);

template <>
struct EnumText<TouchSurfaceCollectionEvidence::Step> {
  using S = TouchSurfaceCollectionEvidence::Step;
  static constexpr std::array<std::pair<S, std::string_view>, 19> entries{{
      {S::permission, "permission"},
      {S::applicationVersion, "applicationVersion"},
      {S::windowLookup, "windowLookup"},
      {S::applicationMessaging, "applicationMessaging"},
      {S::hitTest, "hitTest"},
      {S::elementOwner, "elementOwner"},
      {S::elementGeometry, "elementGeometry"},
      {S::hierarchy, "hierarchy"},
      {S::windowAssociation, "windowAssociation"},
      {S::textInterfaces, "textInterfaces"},
      {S::selectionGeometry, "selectionGeometry"},
      {S::windowMonitoring, "windowMonitoring"},
      {S::selectionRecheck, "selectionRecheck"},
      {S::windowRecheck, "windowRecheck"},
      {S::fileObjectRecheck, "fileObjectRecheck"},
      {S::fileObjectGeometry, "fileObjectGeometry"},
      {S::fileClickAnchorRecheck, "fileClickAnchorRecheck"},
      {S::completed, "completed"},
      {S::delivery, "delivery"},
  }};
};

template <>
struct EnumText<TouchSurfaceCollectionEvidence::Outcome> {
  using O = TouchSurfaceCollectionEvidence::Outcome;
  static constexpr std::array<std::pair<O, std::string_view>, 17> entries{{
      {O::collected, "collected"},
      {O::unavailable, "unavailable"},
      {O::permissionDenied, "permissionDenied"},
      {O::timedOut, "timedOut"},
      {O::axCannotComplete, "axCannotComplete"},
      {O::applicationVersionUnavailable, "applicationVersionUnavailable"},
      {O::windowUnavailable, "windowUnavailable"},
      {O::windowOwnerMismatch, "windowOwnerMismatch"},
      {O::hitUnavailable, "hitUnavailable"},
      {O::elementOwnerMismatch, "elementOwnerMismatch"},
      {O::geometryUnavailable, "geometryUnavailable"},
      {O::geometryInvalid, "geometryInvalid"},
      {O::hierarchyIncomplete, "hierarchyIncomplete"},
      {O::surfaceUnrecognized, "surfaceUnrecognized"},
      {O::windowChanged, "windowChanged"},
      {O::windowGeometryMismatch, "windowGeometryMismatch"},
      {O::windowAmbiguous, "windowAmbiguous"},
  }};
};

template <>
struct EnumText<TouchSurfaceCollectionEvidence::WindowAssociation> {
  using W = TouchSurfaceCollectionEvidence::WindowAssociation;
  static constexpr std::array<std::pair<W, std::string_view>, 2> entries{{
      {W::uniqueCGFrame, "uniqueCGFrame"},
      {W::nativeAXWindow, "nativeAXWindow"},
  }};
};

template <>
struct EnumText<TouchSurfaceCollectionEvidence::HierarchyShape::Role> {
  using R = TouchSurfaceCollectionEvidence::HierarchyShape::Role;
  static constexpr std::array<std::pair<R, std::string_view>, 28> entries{{
      {R::textField, "AXTextField"},
      {R::staticText, "AXStaticText"},
      {R::image, "AXImage"},
      {R::cell, "AXCell"},
      {R::row, "AXRow"},
      {R::outline, "AXOutline"},
      {R::group, "AXGroup"},
      {R::scrollArea, "AXScrollArea"},
      {R::splitGroup, "AXSplitGroup"},
      {R::window, "AXWindow"},
      {R::application, "AXApplication"},
      {R::list, "AXList"},
      {R::toolbar, "AXToolbar"},
      {R::button, "AXButton"},
      {R::menu, "AXMenu"},
      {R::menuItem, "AXMenuItem"},
      {R::slider, "AXSlider"},
      {R::scrollBar, "AXScrollBar"},
      {R::textArea, "AXTextArea"},
      {R::comboBox, "AXComboBox"},
      {R::layoutArea, "AXLayoutArea"},
      {R::checkBox, "AXCheckBox"},
      {R::radioButton, "AXRadioButton"},
      {R::popUpButton, "AXPopUpButton"},
      {R::disclosureTriangle, "AXDisclosureTriangle"},
      {R::tabGroup, "AXTabGroup"},
      {R::unknown, "AXUnknown"},
      {R::other, "other"},
  }};
};

template <>
struct EnumText<TouchSurfaceCollectionEvidence::HierarchyShape::Subrole> {
  using S = TouchSurfaceCollectionEvidence::HierarchyShape::Subrole;
  static constexpr std::array<std::pair<S, std::string_view>, 3> entries{{
      {S::sectionList, "AXSectionList"},
      {S::collectionList, "AXCollectionList"},
      {S::other, "other"},
  }};
};

}  // namespace orvelo
