#pragma once
// A registry tree that tests build entry by entry. An entry may name a parent that does not
// exist, or its own descendant, to stand for a broken tree.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ports/UsbRegistryTree.h"

namespace orvelo {

class SimUsbRegistryTree final : public UsbRegistryTree {
 public:
  using Properties = std::map<std::string, HidProperty, std::less<>>;

  // Adds an entry with the next free ID (1, 2, …) and returns that ID. Children are listed in the
  // order they were added.
  std::uint64_t add(UsbRegistryKind kind, std::uint64_t parent, Properties properties = {});
  // Adds an entry with a chosen ID (which may be 0, to stand for an unreadable ID).
  void addWithID(std::uint64_t id, UsbRegistryKind kind, std::uint64_t parent, Properties properties = {});
  void setProperty(std::uint64_t id, std::string name, HidProperty value);
  // Takes the entry out of the tree (its children keep naming it as their parent).
  void remove(std::uint64_t id);
  // While unreadable, contains() cannot tell (answers none); the other lookups are unaffected.
  void setUnreadable(bool unreadable) { unreadable_ = unreadable; }

  std::optional<UsbRegistryEntry> entry(std::uint64_t id) const override;
  std::vector<std::uint64_t> children(std::uint64_t id) const override;
  std::optional<HidProperty> property(std::uint64_t id, std::string_view name) const override;
  std::optional<bool> contains(std::uint64_t id) const override;

 private:
  struct Node {
    UsbRegistryEntry entry;
    Properties properties;
  };
  std::map<std::uint64_t, Node> nodes_;
  std::vector<std::uint64_t> order_;
  std::uint64_t nextID_ = 1;
  bool unreadable_ = false;
};

}  // namespace orvelo
