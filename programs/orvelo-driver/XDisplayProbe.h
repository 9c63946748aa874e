#pragma once
// Whether an X display answers, asked before the toolkit starts: Qt ends the process itself when
// its display cannot be opened. Kept apart from the Qt files, whose names X's macros would break.

#include <string>

namespace orvelo {

bool xDisplayAnswers(const std::string& name);

}  // namespace orvelo
