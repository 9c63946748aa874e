#include "platform/sim/SimSystemKeyScript.h"

namespace orvelo {

std::optional<SystemKeyScript::Handle> SimSystemKeyScript::compile(std::string_view source) {
  texts_.emplace_back(source);
  if (refusesCompilation_) return std::nullopt;
  compiled_.emplace_back(source);
  // Handles count from 1, so the default handle (0) names no script.
  return Handle{compiled_.size()};
}

void SimSystemKeyScript::execute(Handle handle) {
  if (handle.id == 0 || handle.id > compiled_.size()) return;
  runs_.push_back(compiled_[handle.id - 1]);
}

}  // namespace orvelo
