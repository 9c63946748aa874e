/*
 * Entries live in a map keyed by ID, plus a list of IDs in the order they were first added. add
 * and addWithID write both, and remove erases from both. children walks that list, so siblings
 * come back in insertion order. No lookup follows parent links, so dangling parents or cycles
 * cannot make a lookup loop. The unreadable flag only changes contains.
 */
#include "platform/sim/SimUsbRegistryTree.h"

#include <algorithm>

namespace orvelo {

std::uint64_t SimUsbRegistryTree::add(UsbRegistryKind kind, std::uint64_t parent, Properties properties) {
  while (nodes_.contains(nextID_)) ++nextID_;
  const std::uint64_t id = nextID_++;
  addWithID(id, kind, parent, std::move(properties));
  return id;
}

void SimUsbRegistryTree::addWithID(std::uint64_t id, UsbRegistryKind kind, std::uint64_t parent, Properties properties) {
  // Re-adding an existing ID replaces its node but keeps its first place in the order, so it is
  // never listed twice.
  if (!nodes_.contains(id)) order_.push_back(id);
  nodes_[id] = Node{UsbRegistryEntry{id, kind, parent}, std::move(properties)};
}

void SimUsbRegistryTree::setProperty(std::uint64_t id, std::string name, HidProperty value) {
  // An unknown ID is ignored, and an existing property of the same name is overwritten.
  if (auto it = nodes_.find(id); it != nodes_.end()) it->second.properties[std::move(name)] = std::move(value);
}

void SimUsbRegistryTree::remove(std::uint64_t id) {
  nodes_.erase(id);
  // The ID must leave the order list as well; otherwise children would reach nodes_.at for a
  // missing ID, which throws std::out_of_range.
  std::erase(order_, id);
}

std::optional<bool> SimUsbRegistryTree::contains(std::uint64_t id) const {
  // ID 0 answers none even when addWithID stored an entry under 0.
  if (unreadable_ || id == 0) return std::nullopt;
  return nodes_.contains(id);
}

std::optional<UsbRegistryEntry> SimUsbRegistryTree::entry(std::uint64_t id) const {
  const auto it = nodes_.find(id);
  if (it == nodes_.end()) return std::nullopt;
  return it->second.entry;
}

std::vector<std::uint64_t> SimUsbRegistryTree::children(std::uint64_t id) const {
  std::vector<std::uint64_t> out;
  // An unknown or removed parent yields no children, even though entries may still name it as
  // their parent.
  if (!nodes_.contains(id)) return out;
  for (const std::uint64_t child : order_) {
    if (nodes_.at(child).entry.parent == id) out.push_back(child);
  }
  return out;
}

std::optional<HidProperty> SimUsbRegistryTree::property(std::uint64_t id, std::string_view name) const {
  const auto node = nodes_.find(id);
  if (node == nodes_.end()) return std::nullopt;
  const auto it = node->second.properties.find(name);
  if (it == node->second.properties.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvelo
