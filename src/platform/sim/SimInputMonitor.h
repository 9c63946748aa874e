#pragma once
// The user's input of tests and the demonstration run: monitors that the script may refuse,
// events the script sends to every installed monitor of a kind (delivered on the main queue, like
// the system's), and scripted button and modifier state. Records what was installed and removed.
// Main thread only; made with std::make_shared (queued deliveries hold it weakly).

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/MainQueue.h"
#include "ports/InputMonitor.h"

namespace orvelo {

class SimInputMonitor final : public InputMonitor, public std::enable_shared_from_this<SimInputMonitor> {
 public:
  explicit SimInputMonitor(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

  // Whether the next installs of each kind are refused (false until changed).
  void setRefusesGlobal(bool refuses) { refusesGlobal_ = refuses; }
  void setRefusesLocal(bool refuses) { refusesLocal_ = refuses; }
  // Posts `event` to the main queue for every global (or local) monitor installed then whose
  // types include it; a monitor removed before the queue runs it gets nothing.
  void sendGlobal(const Event& event) { send(event, false); }
  void sendLocal(const Event& event) { send(event, true); }
  void setPressedMouseButtons(std::uint32_t buttons) { pressedMouseButtons_ = buttons; }
  void setModifierFlags(std::uint64_t flags) { modifierFlags_ = flags; }

  std::size_t installedGlobalCount() const { return count(false); }
  std::size_t installedLocalCount() const { return count(true); }
  // Every install request, refused or not, and every removal, oldest first.
  std::size_t installRequests() const { return installRequests_; }
  std::size_t removals() const { return removals_; }

  std::optional<Token> addGlobal(std::span<const EventType> types, Handler handler) override {
    return add(types, std::move(handler), false);
  }
  std::optional<Token> addLocal(std::span<const EventType> types, Handler handler) override {
    return add(types, std::move(handler), true);
  }
  void remove(Token token) override;
  std::uint32_t pressedMouseButtons() const override { return pressedMouseButtons_; }
  std::uint64_t modifierFlags() const override { return modifierFlags_; }

 private:
  struct Monitor {
    bool local = false;
    std::vector<EventType> types;
    std::shared_ptr<const Handler> handler;
  };

  std::optional<Token> add(std::span<const EventType> types, Handler handler, bool local);
  void send(const Event& event, bool local);
  std::size_t count(bool local) const;

  std::shared_ptr<MainQueue> queue_;
  std::map<std::uint64_t, Monitor> monitors_;
  std::uint64_t nextToken_ = 1;
  bool refusesGlobal_ = false;
  bool refusesLocal_ = false;
  std::uint32_t pressedMouseButtons_ = 0;
  std::uint64_t modifierFlags_ = 0;
  std::size_t installRequests_ = 0;
  std::size_t removals_ = 0;
};

}  // namespace orvelo
