/*
 * Keeps the display pairings in one JSON file, keyed by InstanceKey, with a revision for each key.
 * create() builds the store and loads the file once. A file that fails to read, decode or validate
 * leaves lastLoadError_ set, and from then on every read and write answers loadCorrupt until
 * setAsideUnreadableFile() renames the file away. Each write is a compare-and-swap on the key's
 * revision: conditionalWrite checks the expected revision, and commit() encodes the whole next
 * map, hands it to the writer and, only on success, makes it the in-memory state and bumps
 * changes_.
 */
#include "routing/MonitorMappingStore.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "foundation/JsonCoding.h"
#include "foundation/Logger.h"
#include "foundation/Uuid.h"

namespace orvelo {
namespace {

// Built on first use and shared by every call.
const Logger& log() {
  static const Logger logger{"MonitorMappingStore"};
  return logger;
}

// The rules are checked in this order, so the first one that fails names the error: a modelOnly
// key with an empty component is reported as modelOnlyPersisted, and one with any other component
// as invalidKey.
std::optional<MonitorMappingStore::LoadValidationError> validateEntry(const InstanceKey& key,
                                                                      const std::optional<StoredMonitorMapping>& mapping,
                                                                      std::uint64_t revision) {
  using E = MonitorMappingStore::LoadValidationError;
  if (!isUsbID(key.vendorID) || !isUsbID(key.productID)) return E::invalidKey;
  if (key.isModelOnly()) return key.normalizedComponent.empty() ? E::modelOnlyPersisted : E::invalidKey;
  if (key.normalizedComponent.empty()) return E::invalidKey;
  if (mapping && !mapping->isStructurallyValid()) return E::invalidMapping;
  if (mapping && mapping->instanceKey != key) return E::keyMappingMismatch;
  // Revision 0 is what currentRevision reports for an absent key, so a stored entry needs at least
  // 1 to be told apart from none.
  if (revision == 0) return E::invalidRevision;
  return std::nullopt;
}

auto sortKey(const InstanceKey& key) {
  // Compares the tier in declaration order, then vendor, product and component, which gives the
  // file one fixed order.
  return std::tie(key.tier, key.vendorID, key.productID, key.normalizedComponent);
}

}  // namespace

std::string MonitorMappingStore::describe(const LoadError& error) {
  struct Describe {
    std::string operator()(const files::FileError& e) const {
      // A file error is worded by the state it leaves: one that marks the file invalid reads
      // differently from one that only stopped the read.
      return storedFileStateAfter(e.kind) == StoredFileState::invalid ? "the file is invalid: " + e.reason
                                                                        : "the file cannot be read: " + e.reason;
    }
    std::string operator()(const JsonError& e) const { return "the file does not decode: " + e.text(); }
    std::string operator()(const EntryValidationFailure& e) const {
      return "entry " + std::to_string(e.entryIndex) + " is refused: " + std::string(toString(e.error));
    }
  };
  return std::visit(Describe{}, error);
}

MonitorMappingStore::Writer MonitorMappingStore::atomicWriter() {
  // create() accepts any Writer. This one writes the bytes whole to the path the destination
  // resolves to, in the private file mode, and turns a failure into its message.
  return [](std::span<const std::uint8_t> bytes, const std::filesystem::path& destination) -> Expected<void, std::string> {
    auto written = files::writeFileAtomically(files::resolveLinks(destination), bytes, files::kPrivateFileMode);
    if (!written) return Unexpected(std::move(written.error().message));
    return {};
  };
}

Expected<MonitorMappingStore::Entries, MonitorMappingStore::LoadError> MonitorMappingStore::decodeFile(
    std::span<const std::uint8_t> bytes) {
  auto document = json::parse(bytes);
  if (!document) return Unexpected(LoadError(std::move(document.error())));
  // A valid JSON document that is not an array, such as an object, is a decode error, not an empty
  // store.
  if (!document->is_array()) return Unexpected(LoadError(json::typeMismatch("an array", *document)));
  // Every entry decodes before any is validated, so a file that is also malformed further on
  // is reported as malformed.
  // (Grown entry by entry: an array of a million bare numbers must not reserve a million records.)
  std::vector<std::pair<InstanceKey, StoredRecord>> decoded;
  for (std::size_t i = 0; i < document->size(); ++i) {
    InstanceKey key;
    StoredRecord record;
    json::ObjectReader in((*document)[i]);
    in.required("key", key).optional("mapping", record.mapping).required("revision", record.revision);
    if (!in.ok()) return Unexpected(LoadError(in.error()->atIndex(i)));
    decoded.emplace_back(std::move(key), std::move(record));
  }
  Entries entries;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    auto& [key, record] = decoded[i];
    if (const auto refused = validateEntry(key, record.mapping, record.revision)) {
      return Unexpected(LoadError(EntryValidationFailure{*refused, i}));
    }
    // Two entries with the same key are refused rather than letting one of them win; the reported
    // index is the second one's.
    if (!entries.emplace(std::move(key), std::move(record)).second) {
      return Unexpected(LoadError(EntryValidationFailure{LoadValidationError::duplicateKey, i}));
    }
  }
  return entries;
}

std::vector<std::uint8_t> MonitorMappingStore::encodeFile(const Entries& entries) {
  // Sorting pointers avoids copying records and gives the same bytes for the same contents,
  // whatever order the map iterates in.
  std::vector<const Entries::value_type*> sorted;
  sorted.reserve(entries.size());
  for (const auto& entry : entries) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return sortKey(a->first) < sortKey(b->first); });
  json::Json array = json::Json::array();
  for (const auto* entry : sorted) {
    json::Json object{{"key", entry->first}, {"revision", entry->second.revision}};
    // An entry without a mapping is written with only its key and revision.
    json::putOptional(object, "mapping", entry->second.mapping);
    array.push_back(std::move(object));
  }
  return json::dumpBytes(array, json::JsonStyle::pretty);
}

std::shared_ptr<MonitorMappingStore> MonitorMappingStore::create(std::optional<std::filesystem::path> folder,
                                                                 Writer writer) {
  const std::filesystem::path directory = folder ? std::move(*folder) : files::applicationSupportDirectory();
  // A folder that cannot be made shows up as an ioFailure of the first write.
  (void)files::createDirectories(directory, files::kPrivateFolderMode);
  auto store = std::make_shared<MonitorMappingStore>(Passkey{}, directory / kFileName, std::move(writer));
  // The load happens here, right after construction, so a store from create() already knows its
  // file state.
  store->load();
  return store;
}

MonitorMappingStore::MonitorMappingStore(Passkey, std::filesystem::path fileURL, Writer writer)
    : fileURL_(std::move(fileURL)), writer_(std::move(writer)) {}

void MonitorMappingStore::load() {
  auto bytes = files::readFileCapped(fileURL_, kMaxFileBytes);
  if (!bytes) {
    // A missing file is not an error: the store starts empty, loadedFile_ stays false and
    // fileState() reports missing.
    if (bytes.error().kind == files::FileErrorKind::noSuchFile) return;
    lastLoadError_ = LoadError(std::move(bytes.error()));
  } else if (auto decoded = decodeFile(*bytes)) {
    // The entries replace the in-memory map only when the whole file has decoded and validated.
    entries_ = std::move(*decoded);
    loadedFile_ = true;
    return;
  } else {
    lastLoadError_ = std::move(decoded.error());
  }
  // The reason names no path (the path is the user's own); key paths and cases are not private.
  log().error("Display pairings are not loaded and will not be changed: {} ({})", pub(describe(*lastLoadError_)),
              priv(fileURL_.string()));
}

StoredFileState MonitorMappingStore::fileState() const {
  // With no error, loadedFile_ tells a decoded file apart from one that was never there.
  if (!lastLoadError_) return loadedFile_ ? StoredFileState::loaded : StoredFileState::missing;
  // Read failures keep their own classification; decode and validation failures are always
  // invalid.
  if (const auto* error = std::get_if<files::FileError>(&*lastLoadError_)) return storedFileStateAfter(error->kind);
  return StoredFileState::invalid;
}

std::optional<MonitorMappingStore::UnreadableFile> MonitorMappingStore::unreadableFile() const {
  if (!lastLoadError_) return std::nullopt;
  return UnreadableFile{describe(*lastLoadError_), fileURL_, fileState()};
}

Expected<std::filesystem::path, std::string> MonitorMappingStore::setAsideUnreadableFile() {
  if (!lastLoadError_) return Unexpected(std::string("the display pairings file was loaded; nothing to set aside"));
  // A file that could not be read may hold every pairing: only one read and found invalid goes.
  if (fileState() == StoredFileState::unreadable) {
    return Unexpected("the display pairings file could not be read, so it is left as it is: " +
                      describe(*lastLoadError_));
  }
  std::filesystem::path aside = fileURL_;
  // A random suffix keeps each set-aside name distinct, and the no-replace rename below fails
  // rather than overwrite a file already at that name.
  aside += ".unreadable-" + Uuid::random().toString();
  // rename moves a link itself, never its target, and keeps the bytes as they are.
  if (::renameat2(AT_FDCWD, fileURL_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    std::string message = "cannot rename " + fileURL_.string() + " to " + aside.string() + ": " + std::strerror(error);
    log().error("Refused display pairings file not set aside ({}): {}", priv(fileURL_.string()),
                pub(std::string(std::strerror(error))));
    return Unexpected(std::move(message));
  }
  log().notice("Refused display pairings file set aside; starting with no pairings ({})", priv(aside.string()));
  // After the move the store is empty and writable again; loadedFile_ is still false, so
  // fileState() now reports missing.
  lastLoadError_.reset();
  entries_.clear();
  ++changes_;
  return aside;
}

std::optional<StoreError> MonitorMappingStore::validateWrite(const InstanceKey& key,
                                                             const StoredMonitorMapping* mapping) const {
  using K = StoreError::Kind;
  // The modelOnly test comes first, so such a key is refused as modelOnlyKeyRejected even when its
  // IDs are also out of range.
  if (key.isModelOnly()) return StoreError::of(K::modelOnlyKeyRejected);
  if (!isUsbID(key.vendorID) || !isUsbID(key.productID) || key.normalizedComponent.empty()) {
    return StoreError::of(K::invalidKey);
  }
  if (mapping && !mapping->isStructurallyValid()) return StoreError::of(K::invalidMapping);
  if (mapping && mapping->instanceKey != key) return StoreError::of(K::keyMappingMismatch);
  return std::nullopt;
}

std::uint64_t MonitorMappingStore::currentRevision(const InstanceKey& key) const {
  const auto found = entries_.find(key);
  // 0 stands for no entry; a stored entry never holds 0, because loading refuses it and writes
  // assign current + 1.
  return found != entries_.end() ? found->second.revision : 0;
}

Expected<void, StoreError> MonitorMappingStore::commit(const InstanceKey& key,
                                                       std::optional<StoredMonitorMapping> mapping,
                                                       std::uint64_t revision) {
  // The change is made on a copy and written whole; if the writer fails, entries_ and changes_
  // stay as they were, so memory never runs ahead of the file.
  Entries next = entries_;
  next.insert_or_assign(key, StoredRecord{std::move(mapping), revision});
  const auto bytes = encodeFile(next);
  if (auto written = writer_(bytes, fileURL_); !written) return Unexpected(StoreError::ioFailure(written.error()));
  entries_ = std::move(next);
  ++changes_;
  return {};
}

Expected<StoredRecord, StoreError> MonitorMappingStore::read(const InstanceKey& key) const {
  if (lastLoadError_) return Unexpected(StoreError::of(StoreError::Kind::loadCorrupt));
  const auto found = entries_.find(key);
  // An absent key reads as a default record rather than as an error.
  if (found == entries_.end()) return StoredRecord{};
  return found->second;
}

Expected<std::uint64_t, StoreError> MonitorMappingStore::conditionalWrite(const InstanceKey& key,
                                                                          std::uint64_t expected,
                                                                          const StoredMonitorMapping* mapping) {
  if (lastLoadError_) return Unexpected(StoreError::of(StoreError::Kind::loadCorrupt));
  if (auto refused = validateWrite(key, mapping)) return Unexpected(std::move(*refused));
  const std::uint64_t current = currentRevision(key);
  // Example: the file holds revision 3 and the caller expected 2, so revisionMismatch(2, 3) is
  // returned and nothing is written; an absent key matches an expected 0 and becomes revision 1.
  if (current != expected) return Unexpected(StoreError::revisionMismatch(expected, current));
  // current + 1 would wrap to 0, the value that means no entry.
  if (current == std::numeric_limits<std::uint64_t>::max()) {
    return Unexpected(StoreError::of(StoreError::Kind::revisionExhausted));
  }
  // A null mapping stores a record with no mapping at the next revision rather than erasing the
  // key, so a writer still holding the older revision keeps failing.
  auto committed = commit(key, mapping ? std::optional(*mapping) : std::nullopt, current + 1);
  if (!committed) return Unexpected(std::move(committed.error()));
  return current + 1;
}

Expected<std::uint64_t, StoreError> MonitorMappingStore::conditionalReplace(const InstanceKey& key,
                                                                            std::uint64_t expected,
                                                                            const StoredMonitorMapping& newMapping) {
  return conditionalWrite(key, expected, &newMapping);
}

Expected<std::uint64_t, StoreError> MonitorMappingStore::conditionalRemove(const InstanceKey& key,
                                                                           std::uint64_t expected) {
  return conditionalWrite(key, expected, nullptr);
}

Expected<bool, StoreError> MonitorMappingStore::conditionalRollback(
    const InstanceKey& key, std::uint64_t ifRevision, const std::optional<StoredMonitorMapping>& restoreTo) {
  if (lastLoadError_) return Unexpected(StoreError::of(StoreError::Kind::loadCorrupt));
  if (auto refused = validateWrite(key, restoreTo ? &*restoreTo : nullptr)) return Unexpected(std::move(*refused));
  const std::uint64_t current = currentRevision(key);
  // A moved revision means another write has happened since; that is reported as false rather than
  // as an error, and nothing is restored.
  if (current != ifRevision) return false;
  if (current == std::numeric_limits<std::uint64_t>::max()) {
    return Unexpected(StoreError::of(StoreError::Kind::revisionExhausted));
  }
  auto committed = commit(key, restoreTo, current + 1);
  if (!committed) return Unexpected(std::move(committed.error()));
  return true;
}

Expected<std::uint64_t, StoreError> MonitorMappingStore::upsert(const StoredMonitorMapping& mapping) {
  if (mapping.instanceKey.isModelOnly()) return Unexpected(StoreError::of(StoreError::Kind::modelOnlyKeyRejected));
  // Passing the current revision as the expected one makes the write unconditional: the revision
  // check cannot fail, though load state, validation, exhaustion and the write itself still can.
  return conditionalReplace(mapping.instanceKey, currentRevision(mapping.instanceKey), mapping);
}

Expected<std::uint64_t, StoreError> MonitorMappingStore::remove(const InstanceKey& key) {
  if (key.isModelOnly()) return Unexpected(StoreError::of(StoreError::Kind::modelOnlyKeyRejected));
  // As with upsert: a conditionalRemove at the key's current revision, so it cannot mismatch.
  return conditionalRemove(key, currentRevision(key));
}

}  // namespace orvelo
