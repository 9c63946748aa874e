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
// This is the "normalized label" under which display and model names are compared.
std::string collapsedWhiteSpace(std::string_view text);

// Full Unicode case folding ("Straße" and "STRASSE" both fold to "strasse").
std::string caseFolded(std::string_view text);

// Full upper-casing by the root locale ("ß" becomes "SS").
std::string upperCased(std::string_view text);

// The name rules shared by display matching, scoring and display options. Two names are the
// same name when their case foldings are equal; two maker's model numbers are the same number
// when their upper-cased forms are equal. Neither normalises white space: callers compare
// normalized labels where the rule asks for them. Pure ASCII takes a fast path with the same
// answer.
bool sameName(std::string_view a, std::string_view b);
bool sameNumber(std::string_view a, std::string_view b);

}  // namespace orvelo::unicode_text
