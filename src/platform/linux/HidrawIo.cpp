/*
 * Backs the two seams with the real kernel. SystemHidrawIo turns each call into the matching
 * system call, hidraw ioctl or libevdev call, and reports failure as -errno. It keeps every evdev
 * grab it took so that ungrab() or its destructor can give it back. UdevDiscovery owns one udev
 * context and an optional netlink monitor. It lists hidraw nodes by enumerating udev's hidraw
 * subsystem, and turns the monitor's queued add and remove events into Events.
 */
#include "platform/linux/HidrawIo.h"

#include <errno.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>

namespace orvelo {
namespace {

class SystemHidrawIo final : public HidrawIo {
 public:
  // Grabs still held here are given back, freed and closed, so no input node stays exclusive after
  // the object is gone.
  ~SystemHidrawIo() override {
    for (auto& [fd, device] : grabs_) {
      libevdev_grab(device, LIBEVDEV_UNGRAB);
      libevdev_free(device);
      ::close(fd);
    }
  }

  int open(const std::string& path, int flags) override {
    const int fd = ::open(path.c_str(), flags);
    // errno is read at once, before any other call can overwrite it.
    return fd < 0 ? -errno : fd;
  }
  void close(int fd) override { ::close(fd); }
  // A signal that interrupts the read is retried rather than reported. On a non-blocking node with
  // nothing queued, this returns -EAGAIN.
  long read(int fd, std::span<std::uint8_t> buffer) override {
    while (true) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) return -errno;
    }
  }
  int reportDescriptor(int fd, std::vector<std::uint8_t>& descriptor) override {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) return -errno;
    // hidraw_report_descriptor holds at most HID_MAX_DESCRIPTOR_SIZE bytes, so a larger size from
    // the kernel would make the assign below read past the array.
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) return -EINVAL;
    hidraw_report_descriptor raw{};
    raw.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &raw) < 0) return -errno;
    descriptor.assign(raw.value, raw.value + size);
    return 0;
  }
  int getFeature(int fd, std::span<std::uint8_t> buffer) override {
    // The ioctl request number carries the buffer length, so the kernel moves at most
    // buffer.size() bytes.
    const int n = ::ioctl(fd, HIDIOCGFEATURE(buffer.size()), buffer.data());
    return n < 0 ? -errno : n;
  }
  int setFeature(int fd, std::span<const std::uint8_t> buffer) override {
    const int n = ::ioctl(fd, HIDIOCSFEATURE(buffer.size()), buffer.data());
    return n < 0 ? -errno : n;
  }
  int grab(const std::string& eventNode) override {
    const int fd = ::open(eventNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -errno;
    libevdev* device = nullptr;
    // libevdev_new_from_fd returns a negative errno. The descriptor is closed on each failure path
    // so nothing leaks.
    if (const int rc = libevdev_new_from_fd(fd, &device); rc < 0) {
      ::close(fd);
      return rc;
    }
    if (const int rc = libevdev_grab(device, LIBEVDEV_GRAB); rc < 0) {
      libevdev_free(device);
      ::close(fd);
      return rc;
    }
    // The event node's descriptor doubles as the handle; it stays unique while the node is open.
    grabs_[fd] = device;
    return fd;
  }
  void ungrab(int handle) override {
    const auto it = grabs_.find(handle);
    // An unknown or already released handle is ignored, so a second ungrab does nothing.
    if (it == grabs_.end()) return;
    libevdev_grab(it->second, LIBEVDEV_UNGRAB);
    libevdev_free(it->second);
    ::close(handle);
    grabs_.erase(it);
  }
  bool canReadWrite(const std::string& path) override { return ::access(path.c_str(), R_OK | W_OK) == 0; }

 private:
  // Maps each open event node descriptor to its grabbed libevdev device, until ungrab or
  // destruction.
  std::map<int, libevdev*> grabs_;
};

class UdevDiscovery final : public HidrawDiscovery {
 public:
  // Takes over one reference to each; the monitor may be null.
  UdevDiscovery(::udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
  ~UdevDiscovery() override {
    if (monitor_) udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }

  // Enumeration yields syspaths; only the last component is kept, so ".../hidraw/hidraw3" becomes
  // "hidraw3". When enumeration cannot be created or scanned, the list is empty.
  std::vector<std::string> present() override {
    std::vector<std::string> nodes;
    udev_enumerate* enumerate = udev_enumerate_new(udev_);
    if (!enumerate) return nodes;
    udev_enumerate_add_match_subsystem(enumerate, "hidraw");
    if (udev_enumerate_scan_devices(enumerate) >= 0) {
      udev_list_entry* entry = nullptr;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        const std::string path = udev_list_entry_get_name(entry);
        nodes.push_back(path.substr(path.rfind('/') + 1));
      }
    }
    udev_enumerate_unref(enumerate);
    return nodes;
  }

  int monitorFd() override { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

  // Only "add" and "remove" become events; other actions such as "change" are dropped, as are
  // devices without an action or name.
  std::vector<Event> receive() override {
    std::vector<Event> events;
    if (!monitor_) return events;
    // The monitor's socket is non-blocking: this drains what is queued and returns.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(device);
      const char* name = udev_device_get_sysname(device);
      if (action && name) {
        const std::string_view verb = action;
        if (verb == "add" || verb == "remove") events.push_back({verb == "add", name});
      }
      udev_device_unref(device);
    }
    return events;
  }

 private:
  ::udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

std::shared_ptr<HidrawIo> HidrawIo::system() { return std::make_shared<SystemHidrawIo>(); }

// Returns null only when udev_new fails; a monitor that cannot be set up falls back to enumeration
// only.
std::unique_ptr<HidrawDiscovery> HidrawDiscovery::udev() {
  ::udev* context = udev_new();
  if (!context) return nullptr;
  // Without a monitor (no netlink in a container, say) enumeration still works; hot-plug does not.
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  // A monitor whose filter or receiving cannot be set up is discarded rather than kept
  // half-configured.
  if (monitor && (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
                  udev_monitor_enable_receiving(monitor) < 0)) {
    udev_monitor_unref(monitor);
    monitor = nullptr;
  }
  // Non-blocking so that receive() drains and returns; close-on-exec so child processes do not
  // inherit the socket.
  if (monitor) {
    const int fd = udev_monitor_get_fd(monitor);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return std::make_unique<UdevDiscovery>(context, monitor);
}

}  // namespace orvelo
