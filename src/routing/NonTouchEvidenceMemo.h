#pragma once
// The catalog's non-touch answer for the display asked last, remembered while the catalog's
// generation, the model key and the name asked stay the same. Shared routing asks it on every
// frame for the same display, and the catalog's answer (a name search over a manufacturer's
// records) is far dearer than comparing the key: a generation, a key and a name. A changed
// catalog, a copy or a new catalog at a reused address brings a new generation, so the answer is
// never stale. The name is kept in a string whose capacity is reused: asking again for the same
// or a shorter name allocates nothing.
//
// Owned by the one that asks; one thread at a time (the catalogs it reads may be shared).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "routing/DisplayModelCatalog.h"

namespace orvelo {

class NonTouchEvidenceMemo {
 public:
  // catalog.nonTouchEvidence(key, name), from memory when the last question was the same.
  std::optional<DisplayModelCatalog::NonTouchEvidence> evidence(const DisplayModelCatalog& catalog,
                                                                std::optional<DisplayModelKey> key,
                                                                std::string_view name);

 private:
  // 0 until the first question: catalogs never have generation 0.
  std::uint64_t generation_ = 0;
  std::optional<DisplayModelKey> key_;
  std::string name_;
  std::optional<DisplayModelCatalog::NonTouchEvidence> answer_;
};

}  // namespace orvelo
