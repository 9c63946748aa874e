/*
 * Builds an event's text from the case name of its Kind, followed by the payload fields, which are
 * chosen at compile time by the members each case struct has.
 */
#include "gestures/GestureEvent.h"

#include <ostream>
#include <sstream>

namespace orvelo {
namespace {

void write(std::ostream& out, Point p) { out << '(' << p.x << ", " << p.y << ')'; }

struct Describe {
  std::ostream& out;

  template <class Case>
  void operator()(const Case& payload) {
    // The branches are tried in order, so a case prints by the first member it has: name, then to,
    // then at. Payload-less swipe cases match none and print only their name.
    if constexpr (requires { payload.name; }) {
      out << "(name: \"" << payload.name << "\")";
    } else if constexpr (requires { payload.to; }) {
      out << "(to: ";
      write(out, payload.to);
      if constexpr (requires { payload.delta; }) {
        out << ", delta: ";
        write(out, payload.delta);
      }
      out << ')';
    } else if constexpr (requires { payload.at; }) {
      out << "(at: ";
      write(out, payload.at);
      if constexpr (requires { payload.count; }) out << ", count: " << payload.count;
      // dy is printed together with dx because ScrollChanged is the only case with dx, and it has
      // both.
      if constexpr (requires { payload.dx; }) out << ", dx: " << payload.dx << ", dy: " << payload.dy;
      if constexpr (requires { payload.delta; }) out << ", delta: " << payload.delta;
      if constexpr (requires { payload.angleDelta; }) out << ", angleDelta: " << payload.angleDelta;
      out << ')';
    }
  }
};

}  // namespace

std::string GestureEvent::description() const {
  std::ostringstream out;
  out << toString(kind());
  std::visit(Describe{out}, payload_);
  return out.str();
}

void PrintTo(const GestureEvent& event, std::ostream* out) { *out << event.description(); }

}  // namespace orvelo
