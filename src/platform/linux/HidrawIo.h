#pragma once
// The two seams of the Linux HID adapter, so tests can stand in for the kernel:
//   - HidrawIo: the system calls on device nodes (open, read, the hidraw ioctls, the evdev grab);
//   - HidrawDiscovery: which hidraw nodes exist and which come and go (libudev).
// The system implementations talk to the kernel; tests give a socketpair as the node and answer
// the ioctls themselves.
//
// Results follow the kernel's convention: a count or handle on success, -errno on failure.
// Main thread only, except read(), which a device's reading thread also calls, and getFeature()
// and close(), which a feature read's thread calls on the node opened for that read.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvelo {

class HidrawIo {
 public:
  virtual ~HidrawIo() = default;

  // open(2) of a device node with these flags: the descriptor or -errno.
  virtual int open(const std::string& path, int flags) = 0;
  virtual void close(int fd) = 0;
  // One report per call on hidraw: its length or -errno.
  virtual long read(int fd, std::span<std::uint8_t> buffer) = 0;
  // HIDIOCGRDESCSIZE then HIDIOCGRDESC: 0 or -errno.
  virtual int reportDescriptor(int fd, std::vector<std::uint8_t>& descriptor) = 0;
  // HIDIOCGFEATURE / HIDIOCSFEATURE: buffer[0] is the report number (0 for unnumbered reports,
  // which the kernel then answers with a 0 byte before the payload); the bytes moved or -errno.
  virtual int getFeature(int fd, std::span<std::uint8_t> buffer) = 0;
  virtual int setFeature(int fd, std::span<const std::uint8_t> buffer) = 0;
  // Opens an input event node and takes it exclusively (EVIOCGRAB): a handle or -errno.
  virtual int grab(const std::string& eventNode) = 0;
  // Gives the grab back and closes the node.
  virtual void ungrab(int handle) = 0;
  // Whether this process may read and write the node.
  virtual bool canReadWrite(const std::string& path) = 0;

  static std::shared_ptr<HidrawIo> system();
};

class HidrawDiscovery {
 public:
  struct Event {
    bool added = false;  // else removed
    std::string node;    // "hidraw3"
  };

  virtual ~HidrawDiscovery() = default;
  // The hidraw nodes present now.
  virtual std::vector<std::string> present() = 0;
  // A descriptor that becomes readable when nodes come or go; -1 when there is no monitor.
  virtual int monitorFd() = 0;
  // The events waiting on the monitor (never blocks).
  virtual std::vector<Event> receive() = 0;

  // Enumeration and a hot-plug monitor over libudev; none when udev cannot be reached.
  static std::unique_ptr<HidrawDiscovery> udev();
};

}  // namespace orvelo
