#pragma once
// Remembers every touch controller the system has connected to, and the activation bytes that
// switched each into multi-touch mode, in "known_devices.json" in the application support folder.
//
// Entries are only ever appended (one per vendor and product ID pair), and afterwards only their
// activation bytes change; every change rewrites the whole file atomically (where the file is a
// symbolic link, its target: the link stays).
//
// Threading: record() and recordActivation() may be called from any thread; they return at once
// and apply the change later on the main queue (also when called on the main thread), in call
// order, holding the store weakly. Everything else is main-thread only. A query made in the same
// main-thread turn as a record() call does not see the new entry yet.
//
// A file that exists but cannot be used loads as an empty list and is never written over. One
// that was read and is invalid (malformed, a missing key, oversized) is moved aside under a unique
// name ("known_devices.json.unreadable-<UUID>") before the first save; if that move fails, saving
// stops for the life of the store. One that cannot be read now (no permission, an I/O error) may
// hold every learned device and its activation bytes: it is left as it is, and saving stops for
// the life of the store, which runs from memory. unreadableFile() says which happened.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "foundation/StoredFileState.h"
#include "knowledge/LearnedDevice.h"

namespace orvelo {

class LearnedDeviceStore : public std::enable_shared_from_this<LearnedDeviceStore> {
 public:
  static constexpr const char* kFileName = "known_devices.json";
  // A stored entry is a few hundred bytes; a larger file than this is treated as unreadable.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  // What became of a "known_devices.json" that existed at opening but could not be loaded.
  struct UnreadableFile {
    std::string problem;                          // why it could not be read or used; names no path
    std::optional<std::filesystem::path> keptAt;  // where an invalid file was moved before the first save
    // Nothing is written this run: the file could not be read, or could not be moved aside.
    bool savingSuspended = false;
    StoredFileState state = StoredFileState::invalid;  // unreadable or invalid
    friend bool operator==(const UnreadableFile&, const UnreadableFile&) = default;
  };

  // Opens the store in `appSupportDirectory`, or in the application support folder
  // "com.orvelo.driver" when none is given, creating the folder if needed (a failure there only
  // makes later saves fail). Never fails.
  static std::shared_ptr<LearnedDeviceStore> open(std::optional<std::filesystem::path> appSupportDirectory,
                                                  std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<const Clock> clock);

  LearnedDeviceStore(const LearnedDeviceStore&) = delete;
  LearnedDeviceStore& operator=(const LearnedDeviceStore&) = delete;

  // The learned devices in the order they were first recorded. The store is the only writer.
  const std::vector<LearnedDevice>& devices() const { return devices_.get(); }
  Subscription subscribeDevices(std::function<void(const std::vector<LearnedDevice>&)> handler) {
    return devices_.subscribe(std::move(handler));
  }
  // Called before each change, while devices() still returns the old list.
  Subscription subscribeWillChange(std::function<void()> handler) { return devices_.subscribeWillChange(std::move(handler)); }

  const std::filesystem::path& fileURL() const { return fileURL_; }
  // The one folder of device-knowledge files (the installed catalog and the activation files
  // live here too).
  std::filesystem::path storageDirectory() const { return fileURL_.parent_path(); }

  const std::optional<UnreadableFile>& unreadableFile() const { return unreadableFile_; }
  // How the file was found at opening.
  StoredFileState fileState() const { return fileState_; }

  // Adds the controller later on the main queue if no entry has its vendor and product ID.
  void record(std::int64_t vendorID, std::int64_t productID, std::string name, std::int64_t maxX, std::int64_t maxY,
              std::int64_t slotCount);
  // Stores the bytes later on the main queue on the controller's existing entry; a controller
  // never recorded gets no entry. An empty list is stored as an empty list.
  void recordActivation(std::int64_t vendorID, std::int64_t productID, std::vector<std::uint8_t> bytes);

  // The first matching entry's activation bytes, absent when there is none.
  std::optional<std::vector<std::uint8_t>> activationFor(std::int64_t vendorID, std::int64_t productID) const;
  // The activation bytes known for the vendor's other products, in list order; entries without
  // bytes are skipped, equal lists of different products all kept.
  std::vector<std::vector<std::uint8_t>> activationsForVID(std::int64_t vendorID, std::int64_t excludingPID) const;

 private:
  LearnedDeviceStore(std::filesystem::path fileURL, std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<const Clock> clock);

  void load();
  void applyRecord(std::int64_t vendorID, std::int64_t productID, std::string name, std::int64_t maxX, std::int64_t maxY,
                   std::int64_t slotCount);
  void applyActivation(std::int64_t vendorID, std::int64_t productID, std::vector<std::uint8_t> bytes);
  void save();
  // Moves an unreadable file out of the way before the first save; false when saving must not go on.
  bool keepUnreadableFile();

  Published<std::vector<LearnedDevice>> devices_;
  std::filesystem::path fileURL_;
  std::shared_ptr<MainQueue> mainQueue_;
  std::shared_ptr<const Clock> clock_;
  std::optional<UnreadableFile> unreadableFile_;
  StoredFileState fileState_ = StoredFileState::missing;
  // The unreadable file still lies at fileURL_ and must be moved before anything is written there.
  bool unreadableFilePending_ = false;
};

}  // namespace orvelo
