#pragma once
// Unicode text helpers for identifiers and labels read from devices and displays. White space is
// the Unicode White_Space property (spaces of every width, tabs, line and paragraph separators,
// newlines). Text is UTF-8; invalid sequences read as U+FFFD.

#include <string>
#include <string_view>

namespace orvelo::unicode_text {

// Canonically composed form (NFC).
std::string composed(std::string_view text);

// Without white space at either end.
std::string trimmed(std::string_view text);

// Pieces between white space joined by one ASCII space: ends trimmed, interior runs collapsed.
std::string collapsedWhiteSpace(std::string_view text);

}  // namespace orvelo::unicode_text
