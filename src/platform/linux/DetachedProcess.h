#pragma once
// Starts a program that outlives its request: no shell, exactly the argument vector given, in a
// session of its own with standard input and output on /dev/null, and reparented away from us
// (started through an intermediate child that exits at once), so it is never left a zombie and
// never waited for.
//
// The answer is whether the program was executed: a program that is not found, not executable
// or fails to exec answers false with the reason. What the program then does is its own affair.
// Any thread; blocks only until the exec has happened.

#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

// `program` is an absolute path, or a name looked up on PATH; `arguments` follow argv[0].
Expected<void, std::string> spawnDetached(const std::string& program, const std::vector<std::string>& arguments);

// The executable `program` names (a path as given, a bare name on PATH); none when there is none.
std::optional<std::string> findProgram(const std::string& program);

}  // namespace orvelo
