/*
 * Maps AT-SPI role and action names onto the names the rules compare. Role names are compared
 * exactly: text and entry are decided by the multi-line flag, the others are looked up in a fixed
 * table, and an unknown name is passed through unchanged. Action names are first folded to
 * lower-case letters and digits, then matched against small sets of synonyms.
 */
#include "platform/linux/AtspiRoles.h"

#include <array>
#include <utility>

namespace orvelo {

namespace {

// AT-SPI role name → the rules' role name, for roles whose name does not depend on state.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kAtspiRoleNames{{
    {"application", "AXApplication"},
    {"frame", "AXWindow"},
    {"window", "AXWindow"},
    {"dialog", "AXWindow"},
    {"alert", "AXWindow"},
    {"filler", "AXGroup"},
    {"panel", "AXGroup"},
    {"label", "AXStaticText"},
    {"canvas", "AXLayoutArea"},
    {"password text", "AXTextField"},
    {"image", "AXImage"},
    {"table cell", "AXCell"},
    {"table row", "AXRow"},
    {"tree table", "AXOutline"},
    {"tree", "AXOutline"},
    {"scroll pane", "AXScrollArea"},
    {"split pane", "AXSplitGroup"},
    {"list", "AXList"},
    {"list box", "AXList"},
    {"tool bar", "AXToolbar"},
    {"push button", "AXButton"},
    {"toggle button", "AXCheckBox"},
    {"check box", "AXCheckBox"},
    {"radio button", "AXRadioButton"},
    {"combo box", "AXComboBox"},
    {"menu", "AXMenu"},
    {"popup menu", "AXMenu"},
    {"menu item", "AXMenuItem"},
    {"check menu item", "AXMenuItem"},
    {"radio menu item", "AXMenuItem"},
    {"tearoff menu item", "AXMenuItem"},
    {"slider", "AXSlider"},
    {"scroll bar", "AXScrollBar"},
    {"page tab list", "AXTabGroup"},
    {"page", "AXPage"},
    {"unknown", "AXUnknown"},
}};

// Lower-case letters and digits only: "Show Menu", "show-menu" and "ShowMenu" read alike.
std::string folded(std::string_view name) {
  // For example, "Show-Menu" and "Context_Menu" give "showmenu" and "contextmenu". Bytes outside
  // ASCII letters and digits, including non-ASCII ones, are dropped.
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool needsMultiLineState(std::string_view atspiRole) { return atspiRole == "text" || atspiRole == "entry"; }

bool isAtspiWindowRole(std::string_view atspiRole) {
  return atspiRole == "frame" || atspiRole == "window" || atspiRole == "dialog" || atspiRole == "alert";
}

std::string axRoleForAtspiRole(std::string_view atspiRole, bool multiLine) {
  // Checked before the table, which has no entry for text or entry.
  if (needsMultiLineState(atspiRole)) return multiLine ? "AXTextArea" : "AXTextField";
  // Linear search, first match wins. A role not in the table is returned as given, so "heading"
  // stays "heading".
  for (const auto& [name, role] : kAtspiRoleNames) {
    if (name == atspiRole) return std::string(role);
  }
  return std::string(atspiRole);
}

std::optional<std::string_view> axActionForAtspiAction(std::string_view atspiAction) {
  const std::string name = folded(atspiAction);
  // For example, "Click" folds to "click" and gives AXPress. A name that folds to empty matches no
  // set and gives none.
  if (name == "press" || name == "click" || name == "activate") return "AXPress";
  if (name == "showmenu" || name == "menu" || name == "popup" || name == "contextmenu") return "AXShowMenu";
  if (name == "cancel" || name == "dismiss") return "AXCancel";
  return std::nullopt;
}

}  // namespace orvelo
