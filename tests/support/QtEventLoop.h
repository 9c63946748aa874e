#pragma once
// Runs Qt's event loop in a test until a condition holds. The loop waits for events rather than
// sleeping; a guard timer wakes it so that a condition that never comes fails the test instead
// of hanging it (the guard's length is a bound, never asserted).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace orvelo::testing {

inline bool spinUntil(const std::function<bool()>& done, int guardMilliseconds = 30'000) {
  const QDeadlineTimer guard(guardMilliseconds);
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(guardMilliseconds);
  while (!done()) {
    if (guard.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Delivers what is already waiting (posted events, deferred deletes), without waiting for more.
inline void deliverPending() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace orvelo::testing
