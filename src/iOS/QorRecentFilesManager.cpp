/*
 * Keeps the list of recently opened files in an entity store, where a local file is found by its
 * trimmed path and a cloud file by its asset ID, and keeps a second kind of record that links a
 * handed-over source file to its library copy. Operations look records up through
 * fetchUsingConditions, change them in place and commit with saveRecentFiles, which opens the
 * store on first use and can be put off by holdSaves. Looking up a single file also merges its
 * duplicate records, so a read may write. The older list in the user defaults is imported into an
 * empty store and then dropped.
 */
#include "reader_ios_src/QorRecentFilesManager.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include "BuildingBlocks/iOS/Categories/NSArray+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "services_app/QorServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraSafeFileOperations.h"

BB_DEFINE_CONSTANTS_CLASS(QorRecentFilesManagerConstants)
#define BB_CONSTANTS_CLASS QorRecentFilesManagerConstants
QORRECENTFILESMANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace store = mira::platform::store;
using mira::platform::Data;
using mira::platform::Date;
using mira::platform::Ref;
using mira::platform::Value;
using Constants = QorRecentFilesManagerConstants;
using Records = QorRecentFilesManager::Records;

namespace {

constexpr const char* kLastViewedPositionsKey = "lastViewedPositionsDict";
// The sum of the field widths that OldPosition lays out: 4 + 4 + 4 + 8 + 4 + 4 = 28 bytes.
constexpr size_t kRecordSize = 28;

std::string EntityName() { return Constants::recentFileEntityName(); }

// Lookups choose the asset ID whenever the optional holds a value, so an empty string has to
// become nullopt here or it would hide the path.
std::optional<std::string> NonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty() ? s : std::nullopt;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". The size test keeps a lone "/" from
// being emptied in the loop; its result is still an empty string.
std::string LastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::optional<Date> DateOf(const QorRecentFileObject& o, const char* attribute) {
  if (const auto r = o.real(attribute)) return Date(*r);
  return std::nullopt;
}

// Later dates first; records without a date sink to the end.
bool LastAccessDescending(const Ref<QorRecentFileObject>& a, const Ref<QorRecentFileObject>& b) {
  const auto da = DateOf(*a, "lastAccess"), db = DateOf(*b, "lastAccess");
  // Two records without dates compare false both ways and so count as equal, which keeps this a
  // valid ordering for std::stable_sort.
  if (!db) return da.has_value();
  if (!da) return false;
  return da->timeIntervalSince1970() > db->timeIntervalSince1970();
}

void SetDate(QorRecentFileObject& o, const char* attribute, const Date& d) { o.setValue(attribute, d.timeIntervalSince1970()); }

// A missing text is written as null, not as an empty string. The queries tell local from cloud
// records by whether assetID is null, so this difference must be kept.
void SetText(QorRecentFileObject& o, const char* attribute, const std::optional<std::string>& s) {
  o.setValue(attribute, s ? store::FieldValue(*s) : store::FieldValue(nullptr));
}

// A store that cannot be read because its file is not (or no longer) a whole SQLite database.
bool IsDamage(const std::string& error) {
  // The match is on the wording of the error, and case matters. A failure with none of these words
  // is not treated as damage, and the store file then stays where it is.
  for (const char* sign : {"not a store", "malformed", "not a database", "corrupt", "disk image"})
    if (error.find(sign) != std::string::npos) return true;
  return false;
}

std::string TimeStamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // The stamp is in UTC. It takes 15 characters and a terminator, which fits the 32-byte buffer.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// Moves the store file and its journals aside under one free ".damaged-<time>" name.
void SetAside(const std::string& path) {
  const std::string stamp = TimeStamp();
  // The first try uses the bare stamp, later ones add "-1" to "-99". A name that is taken or a
  // move that fails leads to the next number, and after 100 tries the file is left in place.
  for (int n = 0; n < 100; ++n) {
    std::string aside = path;
    aside.append(".damaged-").append(stamp);
    if (n) aside.append("-").append(std::to_string(n));
    if (mira::platform::FileManager::fileExists(aside)) continue;
    if (!MiraSafeFileOperations::moveItem(path, aside)) continue;
    // SQLite finds its journals by the name of the database file. Left behind, they could be
    // applied to the new store opened at the old path; moved under the same new name, they stay
    // with the data they belong to.
    for (const char* journal : {"-journal", "-wal", "-shm"}) {
      if (mira::platform::FileManager::fileExists(path + journal))
        MiraSafeFileOperations::moveItem(path + journal, aside + journal);
    }
    std::fprintf(stderr, "mira: the recent-files store %s was damaged; moved aside to %s, starting an empty one\n",
                 path.c_str(), aside.c_str());
    return;
  }
  std::fprintf(stderr, "mira: the recent-files store %s is damaged and could not be moved aside\n", path.c_str());
}

}  // namespace

QorRecentFilesManager& QorRecentFilesManager::shared() {
  // The instance is not deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static QorRecentFilesManager* const instance = new QorRecentFilesManager;
  return *instance;
}

void QorRecentFilesManager::checkThread() const {
  if (!mira::platform::Thread::isMainThread()) MIRA_CONSISTENCY_FAILURE();
}

std::string QorRecentFilesManager::pathToDatabaseDirectory() {
  return NSString_NSPathUtilities_BuildingBlocks::stringByStandardizingPath(BBApplicationSupportDirectoryPath() + "/" +
                                                           Constants::databaseDirectoryName());
}

// The attribute names here are the same strings that the fetches and setValue calls below use, so
// a rename must be made in both places. The hand-over's modification time is an integer so that it
// can be compared for exact equality.
store::Model QorRecentFilesManager::managedObjectModel() {
  store::Model model;
  model.version = 1;
  model.entities.push_back({EntityName(),
                            {{"filepath", store::AttributeType::Text},
                             {"assetID", store::AttributeType::Text},
                             {"name", store::AttributeType::Text},
                             {"size", store::AttributeType::Integer},
                             {"modifiedDate", store::AttributeType::Date},
                             {"lastAccess", store::AttributeType::Date}}});
  model.entities.push_back({Constants::handOverEntityName(),
                            {{"sourcePath", store::AttributeType::Text},
                             {"size", store::AttributeType::Integer},
                             {"modifiedNanoseconds", store::AttributeType::Integer},
                             {"filepath", store::AttributeType::Text}}});
  return model;
}

store::EntityStore* QorRecentFilesManager::managedObjectContext() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A failed attempt is remembered too: later calls return null at once instead of trying the disk
  // again, until closeStore clears the flag. Callers therefore have to handle null.
  if (tried_) return store_.get();
  tried_ = true;
  const std::string directory = pathToDatabaseDirectory();
  mira::platform::FileManager::createDirectory(directory, true);
  const std::string path = directory + "/" + Constants::persistentStoreName();
  std::string error;
  store_ = store::EntityStore::open(path, managedObjectModel(), &error);
  if (store_) {
    // A file whose header reads but whose pages do not is found by reading every record once.
    store::FetchRequest all{EntityName(), {}, {}, true, 0};
    // Dropping the store closes it before its file is moved, while the error text stays available
    // for the damage test that follows.
    if (!store_->fetch(all, &error)) store_.reset();
  }
  if (!store_ && IsDamage(error) && mira::platform::FileManager::fileExists(path)) {
    SetAside(path);
    // With the damaged file out of the way this starts an empty store. The call reuses the error
    // string, so the message below reports the last attempt.
    store_ = store::EntityStore::open(path, managedObjectModel(), &error);
  }
  if (!store_) std::fprintf(stderr, "mira: cannot open the recent-files store %s: %s\n", path.c_str(), error.c_str());
  return store_.get();
}

void QorRecentFilesManager::closeStore() {
  // Clearing the flag lets the next managedObjectContext call open the store again. A context
  // pointer obtained earlier must not be used after this.
  std::lock_guard<std::recursive_mutex> g(lock_);
  store_.reset();
  tried_ = false;
}

// --- fetching ---

std::optional<Records> QorRecentFilesManager::fetchUsingConditions(const std::vector<store::Condition>& conditions,
                                                                   const std::string& entity,
                                                                   const std::string& sortAttribute, bool ascending) {
  store::EntityStore* context = managedObjectContext();
  // Having no store gives nullopt, while a query without matches gives an empty list. The import
  // relies on this difference to decide whether the old list may be removed.
  if (!context) return std::nullopt;
  store::FetchRequest request{entity, conditions, sortAttribute, ascending, 0};
  return context->fetch(request);
}

// Pass in only records that share one key, because everything except the most recently accessed
// one is deleted. For last accesses of 10, none and 30, the sort gives 30, 10, none; the record
// with 30 is kept and the other two go. Equal dates keep their fetched order, so the first of them
// wins.
Records QorRecentFilesManager::removeDuplicateEntriesFromDatabaseAndResults(Records results) {
  if (results.size() <= 1) return results;
  std::stable_sort(results.begin(), results.end(), LastAccessDescending);
  for (size_t i = 1; i < results.size(); ++i) managedObjectContext()->deleteObject(results[i].get());
  saveRecentFiles();
  return {results.front()};
}

Records QorRecentFilesManager::fetchUsingFilepath(const std::string& trimmedPath) {
  return removeDuplicateEntriesFromDatabaseAndResults(
      fetchUsingConditions({{"filepath", store::Condition::Op::Equal, trimmedPath}}, EntityName()).value_or(Records{}));
}

Records QorRecentFilesManager::fetchUsingAssetID(const std::string& assetID) {
  return removeDuplicateEntriesFromDatabaseAndResults(
      fetchUsingConditions({{"assetID", store::Condition::Op::Equal, assetID}}, EntityName()).value_or(Records{}));
}

Records QorRecentFilesManager::fetchUsingFilepath(const OptString& trimmedPath, const OptString& assetID) {
  // The asset ID takes precedence, and the path is not tried when that lookup finds nothing. With
  // neither key the result is empty.
  if (assetID) return fetchUsingAssetID(*assetID);
  if (trimmedPath) return fetchUsingFilepath(*trimmedPath);
  return {};
}

Records QorRecentFilesManager::fetchAllQSFEntries() {
  // A record counts as a cloud entry when its assetID is not null; limitNumLocalFiles uses the
  // opposite test for local ones.
  return fetchUsingConditions({{"assetID", store::Condition::Op::NotEqual, nullptr}}, EntityName()).value_or(Records{});
}

std::optional<Records> QorRecentFilesManager::fetchAllObjectsOfEntityName(const std::string& entity) {
  return fetchUsingConditions({}, entity);
}

// --- saving ---

bool QorRecentFilesManager::saveRecentFiles() {
  store::EntityStore* context = managedObjectContext();
  if (!context) return false;
  // During a hold the save is only noted, so true here means accepted, not written. The counter
  // and the flag are not guarded by lock_ and depend on main-thread use.
  if (held_ > 0) {
    saveDue_ = true;
    return true;
  }
  try {
    std::string error;
    if (context->save(&error)) return true;
    std::fprintf(stderr, "mira: saving the recent files failed: %s\n", error.c_str());
  } catch (const std::exception& e) {
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    const auto& k = analytics.constants();
    analytics.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_ITUNES_CORE_DATA_CRASH()},
                                    {k.get_PROP_CORE_DATA_SAVE_EXCEPTION(), e.what()}});
  }
  return false;
}

void QorRecentFilesManager::holdSaves() {
  checkThread();
  // Holds nest, so each one needs its own releaseSaves before a postponed save can run.
  ++held_;
}

bool QorRecentFilesManager::releaseSaves() {
  checkThread();
  // The order of these tests matters: the count drops first, or the save below would be postponed
  // again, and the due flag is cleared only at the outermost release. After two holds and one save
  // request, the first release goes from 2 to 1 and writes nothing; the second reaches 0 and saves
  // once. A release without a hold, or with nothing due, returns true.
  if (held_ == 0 || --held_ > 0 || !std::exchange(saveDue_, false)) return true;
  return saveRecentFiles();
}

// --- the list ---

std::optional<Records> QorRecentFilesManager::recentFileList() {
  checkThread();
  auto records = fetchUsingConditions({}, EntityName(), "lastAccess", false);
  if (!records) return records;
  bool deleted = false;
  for (const auto& record : *records) {
    const auto trimmed = record->text("filepath");
    // Cloud records have no path and are kept without a check on disk. A local record is deleted
    // when its path cannot be resolved or its file is gone.
    if (!trimmed) continue;
    const auto full = QorServices::fullPathFromTrimmedPath(*trimmed);
    if (full && mira::platform::FileManager::fileExists(*full)) continue;
    managedObjectContext()->deleteObject(record.get());
    deleted = true;
  }
  if (deleted) {
    saveRecentFiles();
    // The first result still holds the deleted records, so the list is fetched again before it is
    // returned.
    records = fetchUsingConditions({}, EntityName(), "lastAccess", false);
  }
  return records;
}

void QorRecentFilesManager::addFileWithPath(const OptString& path, const OptString& assetID) {
  checkThread();
  const OptString asset = NonEmpty(assetID);
  // With an asset ID the path is ignored altogether, so the record is looked up and stored as a
  // cloud entry.
  const OptString localPath = asset ? std::nullopt : path;
  const OptString trimmed = localPath ? OptString(QorServices::trimmedPathFromFullPath(*localPath)) : std::nullopt;
  const Records found = fetchUsingFilepath(trimmed, asset);
  if (!found.empty()) {
    // A known file only has its access date moved forward to now; its name, size and modification
    // date stay as stored.
    SetDate(*found.front(), "lastAccess", Date::now());
    saveRecentFiles();
  } else {
    // The empty name, zero size and missing dates ask the longer overload to work these out from
    // the path.
    addFileWithPath(localPath, asset, std::nullopt, 0, std::nullopt, std::nullopt);
  }
  limitNumLocalFiles();
}

void QorRecentFilesManager::addFileWithPath(const OptString& path, const OptString& assetID, const OptString& name,
                                            uint64_t size, OptDate modifiedDate, OptDate lastAccess) {
  checkThread();
  const Date access = lastAccess.value_or(Date::now());
  OptString shownName = NonEmpty(name);
  if (!shownName && path) shownName = LastComponent(*path);
  // A size of 0 stands for unknown when there is a path, and the size is then read from the file.
  // Without a path it is stored as 0.
  if (size == 0 && path) size = NSFileManager_BuildingBlocks::fileSizeForPath(*path);
  Date modified = Date::now();
  if (modifiedDate) {
    modified = *modifiedDate;
  } else if (path) {
    modified = FileOpenUtils::shared()->fileModifiedDateForPath(*path).value_or(Date::now());
  }
  const OptString asset = NonEmpty(assetID);
  const OptString trimmed = (!asset && path) ? OptString(QorServices::trimmedPathFromFullPath(*path)) : std::nullopt;

  const Records found = fetchUsingFilepath(trimmed, asset);
  Ref<QorRecentFileObject> record;
  if (!found.empty()) {
    const auto stored = DateOf(*found.front(), "lastAccess");
    // An older access does not overwrite a newer record: with 200 stored, a call with 100 leaves
    // the record unset and changes nothing, while 200 or more updates it. A record without a date
    // is updated in any case.
    if (!stored || access.timeIntervalSince1970() >= stored->timeIntervalSince1970()) record = found.front();
  } else if (store::EntityStore* context = managedObjectContext()) {
    record = context->insertNewObject(EntityName());
  }
  if (record) {
    // The path is null whenever there is an asset ID, so a record is not both local and cloud. On
    // an existing record this also clears the key that no longer applies.
    SetText(*record, "filepath", trimmed);
    SetText(*record, "assetID", asset);
    SetText(*record, "name", shownName);
    record->setValue("size", static_cast<int64_t>(size));
    SetDate(*record, "modifiedDate", modified);
    SetDate(*record, "lastAccess", access);
  }
  saveRecentFiles();
}

void QorRecentFilesManager::addFileWithAssetID(const std::string& assetID, const OptString& name, uint64_t size,
                                               OptDate modifiedDate, OptDate lastAccess) {
  checkThread();
  const Date access = lastAccess.value_or(Date::now());
  const Date modified = modifiedDate.value_or(Date::now());
  const Records found = fetchUsingAssetID(assetID);
  if (found.empty()) {
    addFileWithPath(std::nullopt, assetID, name, size, modified, access);
    return;
  }
  // An existing cloud record takes the given values as they are, even when its stored access is
  // later, and a missing name clears the stored one. The path is set to null to keep the record a
  // cloud entry.
  QorRecentFileObject& record = *found.front();
  SetText(record, "assetID", assetID);
  SetText(record, "name", name);
  record.setValue("size", static_cast<int64_t>(size));
  SetDate(record, "modifiedDate", modified);
  SetDate(record, "lastAccess", access);
  SetText(record, "filepath", std::nullopt);
  saveRecentFiles();
}

void QorRecentFilesManager::limitNumLocalFiles() {
  checkThread();
  const auto local =
      fetchUsingConditions({{"assetID", store::Condition::Op::Equal, nullptr}}, EntityName(), "lastAccess", true);
  const size_t limit = Constants::maxLocalFiles();
  // This test must come before the subtraction below, which is unsigned and would wrap around for
  // a short list. If the limit were 20, 23 local records would give 3, and indexes 0 to 2 would be
  // deleted.
  if (!local || local->size() <= limit) return;
  for (size_t i = 0; i < local->size() - limit; ++i) managedObjectContext()->deleteObject((*local)[i].get());
  saveRecentFiles();
}

// --- re-keying and renaming ---

void QorRecentFilesManager::setAssetID(const std::string& assetID, const std::string& path) {
  checkThread();
  if (assetID.empty()) MIRA_CONSISTENCY_FAILURE();
  const Records found = fetchUsingFilepath(QorServices::trimmedPathFromFullPath(path));
  if (found.empty()) return;
  // Setting the ID and clearing the path turns the local record into a cloud one, which takes it
  // out of the local limit and the file check in recentFileList. If another record already has
  // this ID, the next lookup by asset ID merges the two.
  SetText(*found.front(), "assetID", assetID);
  SetText(*found.front(), "filepath", std::nullopt);
  saveRecentFiles();
}

void QorRecentFilesManager::updateFilepath(const std::string& newPath, const std::string& oldPath) {
  checkThread();
  const std::string oldTrimmed = QorServices::trimmedPathFromFullPath(oldPath);
  const std::string trimmed = QorServices::trimmedPathFromFullPath(newPath);
  // A library copy of a handed-over file stays that file's copy under its new name.
  const auto handedOver = fetchUsingConditions({{"filepath", store::Condition::Op::Equal, oldTrimmed}},
                                               Constants::handOverEntityName());
  if (handedOver && !handedOver->empty()) {
    for (const auto& record : *handedOver) SetText(*record, "filepath", trimmed);
    saveRecentFiles();
  }
  const Records found = fetchUsingFilepath(oldTrimmed);
  if (found.empty()) return;
  SetText(*found.front(), "filepath", trimmed);
  SetText(*found.front(), "name", LastComponent(trimmed));
  saveRecentFiles();
}

void QorRecentFilesManager::updateName(const std::string& name, const std::string& assetID) {
  checkThread();
  if (assetID.empty()) MIRA_CONSISTENCY_FAILURE();
  const Records found = fetchUsingAssetID(assetID);
  if (found.empty()) return;
  SetText(*found.front(), "name", name);
  saveRecentFiles();
}

// --- lookup and removal ---

QorRecentFilesManager::OptDate QorRecentFilesManager::lastAccessForFilepath(const OptString& path,
                                                                            const OptString& assetID) {
  checkThread();
  if (!path && !assetID) MIRA_CONSISTENCY_FAILURE();
  const OptString trimmed = path ? OptString(QorServices::trimmedPathFromFullPath(*path)) : std::nullopt;
  const Records found = fetchUsingFilepath(trimmed, NonEmpty(assetID));
  // The caller gets nullopt both for an unknown file and for a record without a date.
  if (found.empty()) return std::nullopt;
  return DateOf(*found.front(), "lastAccess");
}

// --- hand-overs ---

QorRecentFilesManager::OptString QorRecentFilesManager::libraryCopyOfHandedOverFile(const QorHandedOverFile& file) {
  checkThread();
  // The path, size and modification time must all match, so a source that was edited after the
  // hand-over is not taken for the one already copied.
  const auto found = fetchUsingConditions(
      {{"sourcePath", store::Condition::Op::Equal, file.sourcePath},
       {"size", store::Condition::Op::Equal, static_cast<int64_t>(file.size)},
       {"modifiedNanoseconds", store::Condition::Op::Equal, file.modifiedNanoseconds}},
      Constants::handOverEntityName());
  if (!found || found->empty()) return std::nullopt;
  const auto trimmed = found->front()->text("filepath");
  if (!trimmed) return std::nullopt;
  const auto full = QorServices::fullPathFromTrimmedPath(*trimmed);
  bool isDirectory = false;
  // The record alone is not enough: the copy may have been deleted since, or a folder may now
  // stand at its path.
  if (!full || !mira::platform::FileManager::fileExists(*full, &isDirectory) || isDirectory) return std::nullopt;
  return full;
}

void QorRecentFilesManager::recordHandOver(const QorHandedOverFile& file, const std::string& copyPath) {
  checkThread();
  store::EntityStore* context = managedObjectContext();
  if (!context) return;
  // Earlier records are matched by source path alone, whatever their size or time. If a source
  // grew from 100 to 120 bytes, its old record is replaced, so one record remains for that path.
  // The deletion and the insertion are committed by the same save.
  const auto earlier = fetchUsingConditions({{"sourcePath", store::Condition::Op::Equal, file.sourcePath}},
                                            Constants::handOverEntityName());
  if (earlier)
    for (const auto& record : *earlier) context->deleteObject(record.get());
  Ref<QorRecentFileObject> record = context->insertNewObject(Constants::handOverEntityName());
  record->setValue("sourcePath", file.sourcePath);
  record->setValue("size", static_cast<int64_t>(file.size));
  record->setValue("modifiedNanoseconds", file.modifiedNanoseconds);
  record->setValue("filepath", QorServices::trimmedPathFromFullPath(copyPath));
  saveRecentFiles();
}

void QorRecentFilesManager::removeFileWithPath(const OptString& path, const OptString& assetID) {
  checkThread();
  const OptString trimmed = path ? OptString(QorServices::trimmedPathFromFullPath(*path)) : std::nullopt;
  const Records found = fetchUsingFilepath(trimmed, NonEmpty(assetID));
  if (found.empty()) return;
  // The lookup has already removed duplicates, so deleting this one record leaves none with the
  // same key.
  managedObjectContext()->deleteObject(found.front().get());
  saveRecentFiles();
}

void QorRecentFilesManager::clearQSFEntries() {
  checkThread();
  const Records cloud = fetchAllQSFEntries();
  for (const auto& record : cloud) managedObjectContext()->deleteObject(record.get());
  if (!cloud.empty()) saveRecentFiles();
}

void QorRecentFilesManager::clearQSFEntriesNotInArray(const std::vector<std::string>& assetIDs) {
  checkThread();
  // Repeated IDs in the argument do no harm, and an empty argument removes all the cloud entries
  // found.
  const std::set<std::string> keep(assetIDs.begin(), assetIDs.end());
  bool deleted = false;
  for (const auto& record : fetchAllQSFEntries()) {
    if (keep.count(record->text("assetID").value_or(std::string()))) continue;
    managedObjectContext()->deleteObject(record.get());
    deleted = true;
  }
  if (deleted) saveRecentFiles();
}

// --- the import of the old list ---

std::optional<Data> QorRecentFilesManager::oldLastViewedPositionDataForFileWithPath(const std::string& path) {
  const Value positions = mira::platform::UserDefaults::Standard().objectForKey(kLastViewedPositionsKey);
  const auto* dict = positions.asDictionary();
  if (!dict) return std::nullopt;
  const auto it = dict->find(path);
  if (it == dict->end()) return std::nullopt;
  if (const auto* data = it->second.asData()) return *data;
  return std::nullopt;
}

namespace {

// The default record's 28 bytes with the old record's leading bytes copied over them.
talvoreader::QorLastViewedPosition OldPosition(const std::optional<Data>& old) {
  talvoreader::QorLastViewedPosition p;
  std::array<uint8_t, kRecordSize> b{};
  // Copying bytes avoids alignment trouble: the 8-byte zoom starts at offset 12, which is not a
  // multiple of 8.
  auto put = [&](size_t at, const void* v, size_t n) { std::memcpy(&b[at], v, n); };
  put(0, &p.page, 4);
  put(4, &p.scrollOffset.x, 4);
  put(8, &p.scrollOffset.y, 4);
  put(12, &p.zoom, 8);
  put(20, &p.reflowScale, 4);
  put(24, &p.viewMode, 4);
  // The defaults must be in the buffer before this copy, since a shorter old record replaces only
  // its own leading part. A 20-byte record supplies page, offsets and zoom, while reflowScale and
  // viewMode keep their defaults; bytes beyond 28 are ignored.
  if (old) std::copy_n(old->bytes().begin(), std::min(old->bytes().size(), kRecordSize), b.begin());
  auto get = [&](size_t at, void* v, size_t n) { std::memcpy(v, &b[at], n); };
  get(0, &p.page, 4);
  get(4, &p.scrollOffset.x, 4);
  get(8, &p.scrollOffset.y, 4);
  get(12, &p.zoom, 8);
  get(20, &p.reflowScale, 4);
  get(24, &p.viewMode, 4);
  return p;
}

}  // namespace

void QorRecentFilesManager::migrateRecentsToDatabase() {
  checkThread();
  mira::platform::UserDefaults& defaults = mira::platform::UserDefaults::Standard();
  const std::string oldKey = Constants::oldRecentFileListPriorTo11_3();
  const Value old = defaults.objectForKey(oldKey);
  if (const auto* list = old.asArray()) {
    bool written = false;
    // If the store cannot be read this is nullopt, nothing is marked as written, and the old list
    // stays for a later attempt.
    const auto existing = fetchAllObjectsOfEntityName(EntityName());
    if (existing && existing->empty()) {
      std::vector<std::string> paths;
      // The closing slash keeps a sibling folder whose name merely begins like the Documents
      // folder from matching.
      const std::string documentsPrefix = BBDocumentsDirectoryPath() + "/";
      for (const Value& element : *list) {
        const std::string* text = element.asString();
        if (!text) continue;  // only path strings are imported
        // Absolute paths were kept under the old container ("/var/...") or, here, the Documents folder.
        const bool absolute = text->rfind("/var/", 0) == 0 || text->rfind(documentsPrefix, 0) == 0;
        std::string path = absolute ? QorServices::trimmedPathFromDocumentsFilePath(*text) : *text;
        // Files that no longer exist are left out, as recentFileList would delete their records
        // anyway.
        if (!mira::platform::FileManager::fileExists(QorServices::documentsFilePathFromTrimmedPath(path))) continue;
        paths.push_back(std::move(path));
      }
      // The records are inserted directly, without the lookup that merges duplicates, so repeated
      // paths have to be removed beforehand.
      paths = NSArray_BuildingBlocks::arrayWithoutDuplicates(paths);
      store::EntityStore* context = managedObjectContext();
      // Each element a little later than the one after it, so the old order survives even when the
      // clock does not move between records.
      const Date start = Date::now();
      double step = 0;
      // Walking backwards gives the first path the latest date. For A, B, C the offsets are 0 for
      // C, 0.001 for B and 0.002 for A, so the list sorted by descending access reads A, B, C
      // again.
      for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        const std::string documentsPath = QorServices::documentsFilePathFromTrimmedPath(*it);
        FileOpenUtils::shared()->setLastViewedPosition(OldPosition(oldLastViewedPositionDataForFileWithPath(*it)),
                                                       documentsPath);
        const Ref<QorRecentFileObject> record = context->insertNewObject(EntityName());
        SetText(*record, "filepath", *it);
        SetText(*record, "assetID", std::nullopt);
        SetText(*record, "name", LastComponent(*it));
        record->setValue("size", static_cast<int64_t>(NSFileManager_BuildingBlocks::fileSizeForPath(documentsPath)));
        SetDate(*record, "modifiedDate",
                FileOpenUtils::shared()->fileModifiedDateForPath(documentsPath).value_or(Date::now()));
        SetDate(*record, "lastAccess", start.dateByAddingTimeInterval(step));
        step += 0.001;
      }
      // One save covers the whole import, and its result decides whether the old data may go.
      written = saveRecentFiles();
    } else {
      written = existing.has_value();  // a store that already has records: nothing to import
    }
    // The old list goes only once its records are safely in the store.
    if (written) {
      defaults.removeObjectForKey(oldKey);
      // The old positions are removed together with the list and not earlier, because a repeated
      // import would need them again.
      defaults.removeObjectForKey(kLastViewedPositionsKey);
      defaults.synchronize();
    }
  }
  // The notification goes out on each path through the method, including when there was no old
  // list or the save failed, so it marks the end of the attempt and not its success.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      Constants::recentsMigratedToDatabaseNotification());
}
