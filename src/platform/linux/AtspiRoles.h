#pragma once
// AT-SPI's vocabulary in the port's words: role names (as GetRoleName gives them) as the
// interaction rules name roles, action names, and the state bits the port reads.
//
// Roles. Windows (frame, window, dialog, alert) are "AXWindow", the application is
// "AXApplication", containers (filler, panel) are "AXGroup", text and entry are "AXTextArea" when
// multi-line and "AXTextField" otherwise, label is "AXStaticText", canvas is "AXLayoutArea", and
// the other roles the rules know have their AT-SPI counterpart in the table; any other role keeps
// its AT-SPI name, which no rule compares against, so it counts as an element the rules do not
// recognise. AT-SPI also has no window role of its own for an application's top-level objects
// (a plain top-level widget is a "filler"); the port calls those windows itself.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvelo {

namespace atspi {
// Bits of GetState's first word.
inline constexpr std::uint32_t kStateActive = 1;
inline constexpr std::uint32_t kStateEditable = 7;
inline constexpr std::uint32_t kStateFocused = 12;
inline constexpr std::uint32_t kStateMultiLine = 17;
inline constexpr std::uint32_t kStateShowing = 25;
inline constexpr std::uint32_t kStateVisible = 30;
}  // namespace atspi

// The role name the rules compare for an AT-SPI role name; `multiLine`: the object has the
// multi-line state (read only for text roles, see needsMultiLineState).
std::string axRoleForAtspiRole(std::string_view atspiRole, bool multiLine);
// Whether the role's name depends on the multi-line state.
bool needsMultiLineState(std::string_view atspiRole);
// Whether the AT-SPI role is a window of its own.
bool isAtspiWindowRole(std::string_view atspiRole);

// The action name the rules use for an AT-SPI action name ("Press", "click", "ShowMenu"…), or
// none when the rules have no name for it. Compared without case, spaces, dashes or underscores,
// since toolkits spell them differently.
std::optional<std::string_view> axActionForAtspiAction(std::string_view atspiAction);

}  // namespace orvelo
