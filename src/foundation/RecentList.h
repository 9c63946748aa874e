#pragma once
// Evidence records keep "the last N" of something, oldest first: append, then drop the oldest
// beyond the limit. Lists stay small (a handful of entries), so erasing from the front is cheap.

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace orvelo {

template <class T, class U>
void appendKeepingLast(std::vector<T>& list, U&& value, std::size_t limit) {
  list.push_back(std::forward<U>(value));
  if (list.size() > limit) {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
  }
}

}  // namespace orvelo
