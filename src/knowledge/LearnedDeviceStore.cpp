/*
 * Keeps the learned-device list in memory as a Published value and mirrors it to one JSON file.
 * open() loads the file once. record() and recordActivation() post their changes to the main
 * queue, where each change builds a new list and save() rewrites the whole file. load() decides
 * fileState_ and unreadableFile_. Every save first asks keepUnreadableFile(), which moves an
 * invalid file aside once, or refuses saving for good. unreadableFilePending_ and savingSuspended
 * carry that decision from load into later saves.
 */
#include "knowledge/LearnedDeviceStore.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/Files.h"
#include "foundation/JsonCoding.h"
#include "foundation/Logger.h"
#include "foundation/Uuid.h"

namespace orvelo {
namespace {

const Logger& learnedDevicesLogger() {
  static const Logger log("LearnedDeviceStore");
  return log;
}

// The whole list or nothing: one bad entry rejects the file.
Expected<std::vector<LearnedDevice>, JsonError> decodeList(std::span<const std::uint8_t> bytes) {
  auto document = json::parse(bytes);
  if (!document) return std::unexpected(std::move(document.error()));
  if (!document->is_array()) return std::unexpected(json::typeMismatch("an array", *document));
  std::vector<LearnedDevice> devices;
  devices.reserve(document->size());
  for (std::size_t i = 0; i < document->size(); ++i) {
    auto device = LearnedDevice::fromJSON((*document)[i]);
    // Decoding stops at the first bad entry, and its error is tagged with that entry's array
    // index.
    if (!device) return std::unexpected(device.error().atIndex(i));
    devices.push_back(std::move(*device));
  }
  return devices;
}

}  // namespace

std::shared_ptr<LearnedDeviceStore> LearnedDeviceStore::open(std::optional<std::filesystem::path> appSupportDirectory,
                                                             std::shared_ptr<MainQueue> mainQueue,
                                                             std::shared_ptr<const Clock> clock) {
  const auto folder = appSupportDirectory ? *appSupportDirectory : files::applicationSupportDirectory();
  // A failure is only logged; the store still opens and later writes simply fail.
  if (const auto created = files::createDirectories(folder); !created) {
    learnedDevicesLogger().error("Could not create the device folder: {}", pub(created.error().reason));
  }
  // Built with new because the constructor is private, and owned by a shared_ptr at once so
  // weak_from_this works in record().
  std::shared_ptr<LearnedDeviceStore> store(
      new LearnedDeviceStore(folder / kFileName, std::move(mainQueue), std::move(clock)));
  store->load();
  return store;
}

LearnedDeviceStore::LearnedDeviceStore(std::filesystem::path fileURL, std::shared_ptr<MainQueue> mainQueue,
                                       std::shared_ptr<const Clock> clock)
    : fileURL_(std::move(fileURL)), mainQueue_(std::move(mainQueue)), clock_(std::move(clock)) {}

void LearnedDeviceStore::load() {
  const auto bytes = files::readFileCapped(fileURL_, kMaxFileBytes);
  if (!bytes) {
    // A read error with state "loaded" is handled like "unreadable": the file is left untouched
    // either way.
    switch (storedFileStateAfter(bytes.error().kind)) {
      case StoredFileState::missing:
        fileState_ = StoredFileState::missing;
        return;  // nothing learned yet
      case StoredFileState::unreadable:
      case StoredFileState::loaded:
        // It may hold every learned device and its activation bytes: never moved, never written
        // over; this run's new devices live in memory only.
        fileState_ = StoredFileState::unreadable;
        // savingSuspended set here makes keepUnreadableFile refuse every save of this run.
        unreadableFile_ = UnreadableFile{"could not be read (" + bytes.error().reason + ")", std::nullopt, true,
                                         StoredFileState::unreadable};
        learnedDevicesLogger().error(
            "Learned devices file {}; leaving it as it is and keeping learned devices in memory for this run",
            pub(unreadableFile_->problem));
        return;
      case StoredFileState::invalid:
        // Only an oversized or otherwise invalid file breaks out to the shared tail below; it can
        // still be moved aside later.
        unreadableFile_ = UnreadableFile{bytes.error().reason, std::nullopt, false, StoredFileState::invalid};
        break;
    }
  } else {
    auto decoded = decodeList(*bytes);
    if (decoded) {
      fileState_ = StoredFileState::loaded;
      devices_.set(std::move(*decoded));
      return;
    }
    // A file that was read but failed to decode gets the same invalid handling as one rejected
    // while reading.
    unreadableFile_ = UnreadableFile{decoded.error().text(), std::nullopt, false, StoredFileState::invalid};
  }
  fileState_ = StoredFileState::invalid;
  // The first save must move this file aside before writing, since it still lies at fileURL_.
  unreadableFilePending_ = true;
  learnedDevicesLogger().error("Learned devices file is invalid ({}); starting empty and keeping the file",
                               pub(unreadableFile_->problem));
}

void LearnedDeviceStore::record(std::int64_t vendorID, std::int64_t productID, std::string name, std::int64_t maxX,
                                std::int64_t maxY, std::int64_t slotCount) {
  // Holding the store weakly means a store destroyed before the task runs drops the change instead
  // of being kept alive.
  mainQueue_->post([weak = weak_from_this(), vendorID, productID, name = std::move(name), maxX, maxY, slotCount]() mutable {
    if (const auto store = weak.lock()) store->applyRecord(vendorID, productID, std::move(name), maxX, maxY, slotCount);
  });
}

void LearnedDeviceStore::recordActivation(std::int64_t vendorID, std::int64_t productID, std::vector<std::uint8_t> bytes) {
  mainQueue_->post([weak = weak_from_this(), vendorID, productID, bytes = std::move(bytes)]() mutable {
    if (const auto store = weak.lock()) store->applyActivation(vendorID, productID, std::move(bytes));
  });
}

void LearnedDeviceStore::applyRecord(std::int64_t vendorID, std::int64_t productID, std::string name, std::int64_t maxX,
                                     std::int64_t maxY, std::int64_t slotCount) {
  // Any existing entry with the same pair makes this a no-op with no save, so repeated connections
  // never duplicate or update an entry.
  for (const auto& d : devices_.get()) {
    // The first record of a controller stays: its name, ranges, slot count and first-seen date.
    if (d.vendorID == vendorID && d.productID == productID) return;
  }
  // Whole seconds, as the file holds it, so the list in memory equals the list read back later.
  const auto firstSeen = std::chrono::floor<std::chrono::seconds>(clock_->now());
  // The copy is changed and then set whole, so will-change handlers still see the old list and
  // subscribers get the finished one.
  auto next = devices_.get();
  next.push_back(LearnedDevice{vendorID, productID, std::move(name), maxX, maxY, slotCount, firstSeen, "", std::nullopt});
  devices_.set(std::move(next));
  save();
}

void LearnedDeviceStore::applyActivation(std::int64_t vendorID, std::int64_t productID, std::vector<std::uint8_t> bytes) {
  auto next = devices_.get();
  // Only the first matching entry gets the bytes; with no match the list is not set and nothing is
  // saved.
  for (auto& d : next) {
    if (d.vendorID == vendorID && d.productID == productID) {
      d.activationBytes = std::move(bytes);
      devices_.set(std::move(next));
      save();
      return;
    }
  }
}

std::optional<std::vector<std::uint8_t>> LearnedDeviceStore::activationFor(std::int64_t vendorID,
                                                                           std::int64_t productID) const {
  for (const auto& d : devices_.get()) {
    if (d.vendorID == vendorID && d.productID == productID) return d.activationBytes;
  }
  return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> LearnedDeviceStore::activationsForVID(std::int64_t vendorID,
                                                                             std::int64_t excludingPID) const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& d : devices_.get()) {
    // Entries are copied in list order, so two products with equal bytes both appear.
    if (d.vendorID == vendorID && d.productID != excludingPID && d.activationBytes) out.push_back(*d.activationBytes);
  }
  return out;
}

bool LearnedDeviceStore::keepUnreadableFile() {
  // With no unreadable file, or once it has been moved or found gone, every save goes ahead.
  if (!unreadableFile_) return true;
  if (unreadableFile_->savingSuspended) return false;
  if (!unreadableFilePending_) return true;

  auto aside = fileURL_;
  // The random suffix keeps an earlier aside copy from being overwritten.
  aside += ".unreadable-" + Uuid::random().toString();
  if (std::rename(fileURL_.c_str(), aside.c_str()) == 0) {
    unreadableFilePending_ = false;
    unreadableFile_->keptAt = aside;
    learnedDevicesLogger().notice("Moved the invalid learned devices file aside to {}", priv(aside.string()));
    return true;
  }
  // errno is captured right after rename, before logging can change it.
  const int error = errno;
  // The file vanishing counts as success, since nothing remains at the path to protect.
  if (error == ENOENT) {
    // Removed by hand since opening: nothing is left to protect.
    unreadableFilePending_ = false;
    learnedDevicesLogger().notice("The invalid learned devices file is gone; saving normally");
    return true;
  }
  // Any other rename failure stops saving for the life of the store, so the invalid file is never
  // written over.
  unreadableFile_->savingSuspended = true;
  learnedDevicesLogger().error(
      "Could not move the invalid learned devices file aside ({}); keeping learned devices in memory for this run",
      pub(std::string(std::strerror(error))));
  return false;
}

void LearnedDeviceStore::save() {
  if (!keepUnreadableFile()) return;
  // The whole list is serialized on every save, so a failed write is repaired by the next
  // successful change.
  const auto bytes = json::dumpBytes(json::Json(devices_.get()), json::JsonStyle::pretty);
  // A file that is a link stays one: its target is replaced.
  if (const auto written = files::writeFileAtomically(files::resolveLinks(fileURL_), bytes); !written) {
    // The list in memory keeps working; the next change tries again with the whole list.
    learnedDevicesLogger().error("Could not save learned devices: {}", pub(written.error().reason));
  }
}

}  // namespace orvelo
