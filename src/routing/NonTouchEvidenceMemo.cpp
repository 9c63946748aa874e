#include "routing/NonTouchEvidenceMemo.h"

namespace orvelo {

std::optional<DisplayModelCatalog::NonTouchEvidence> NonTouchEvidenceMemo::evidence(const DisplayModelCatalog& catalog,
                                                                                    std::optional<DisplayModelKey> key,
                                                                                    std::string_view name) {
  if (generation_ == catalog.generation() && key_ == key && name_ == name) return answer_;
  const auto answer = catalog.nonTouchEvidence(key, name);
  // The name first: should it fail to copy, the memo still holds its last whole question.
  name_.assign(name);
  generation_ = catalog.generation();
  key_ = key;
  answer_ = answer;
  return answer;
}

}  // namespace orvelo
