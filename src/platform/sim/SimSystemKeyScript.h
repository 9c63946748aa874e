#pragma once
// Desktop key scripts for tests and the demonstration run: records every text offered for
// compilation, the texts that got a handle, and every run (by text), in order. Nothing is posted.
// A test can refuse compilation to reach its callers' "no script object" path.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/SystemKeyScript.h"

namespace orvelo {

class SimSystemKeyScript final : public SystemKeyScript {
 public:
  // Every text offered to compile, refused ones included.
  const std::vector<std::string>& texts() const { return texts_; }
  // The texts that got a handle.
  const std::vector<std::string>& compilations() const { return compiled_; }
  // The text of each handle run.
  const std::vector<std::string>& runs() const { return runs_; }

  // While set, compile answers nothing.
  void setRefusesCompilation(bool refuses) { refusesCompilation_ = refuses; }

  std::optional<Handle> compile(std::string_view source) override;
  void execute(Handle handle) override;

 private:
  std::vector<std::string> texts_;
  std::vector<std::string> compiled_;
  std::vector<std::string> runs_;
  bool refusesCompilation_ = false;
};

}  // namespace orvelo
