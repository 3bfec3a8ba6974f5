/*
 * Builds the value objects that describe cloud files and folders, from separate values, a JSON
 * object of the store, a local path or a keyed archive, and writes them back to an archive. The
 * makers other than copy() end in initWithAssetID, so its defaults for a missing id, name or date
 * hold for each of those routes. JSON members pass through the two lenient readers text and
 * number, which turn a wrong kind into an absent value instead of an error. The archive can be
 * decoded only after registerForKeyedUnarchiving has tied the class name to initWithCoder.
 */
#include "Services/SVCobaltfenFileMetadata.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/SVBookmarkUtils.h"
#include "Services/SVServices.h"

using mira::platform::Date;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Object;
using mira::platform::Ref;
using mira::platform::Value;

Ref<SVCobaltfenFileMetadata> SVCobaltfenFileMetadata::initWithAssetID(
    const std::optional<std::string>& assetID, const std::optional<std::string>& parentID,
    const std::optional<std::string>& name, const std::optional<Date>& modifiedDate, uint64_t size, bool isFolder,
    int32_t lastPageNum, const std::optional<std::string>& userBookmarksJSONString, bool isShared) {
  auto m = mira::platform::make<SVCobaltfenFileMetadata>();
  m->assetID_ = assetID.value_or("");
  m->parentID_ = parentID;
  m->name_ = name.value_or("");
  m->modifiedDate_ = modifiedDate ? *modifiedDate : Date::now();
  m->size_ = size;
  m->isFolder_ = isFolder;
  m->lastPageNum_ = lastPageNum;
  m->userBookmarksJSONString_ = userBookmarksJSONString;
  m->isShared_ = isShared;
  return m;
}

namespace {

// Nothing is converted: an "id" sent as the number 42 counts as absent and ends as the empty asset
// id.
std::optional<std::string> text(const Value::Dictionary& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

// A number member as a double; texts, booleans and other kinds count as absent.
std::optional<double> number(const Value::Dictionary& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  if (auto i = it->second.asInteger()) return static_cast<double>(*i);
  // NaN and infinity stop here, because the casts to integer types in initWithAttributes are
  // undefined for them.
  if (auto r = it->second.asReal(); r && std::isfinite(*r)) return *r;
  return std::nullopt;
}

}  // namespace

Ref<SVCobaltfenFileMetadata> SVCobaltfenFileMetadata::initWithAttributes(const Value::Dictionary& attributes) {
  std::optional<Date> date;
  if (auto modifiedText = text(attributes, modified()); modifiedText && !modifiedText->empty()) {
    try {
      // The parser throws for text it cannot read. The handler is empty on purpose of the flow:
      // date stays unset and initWithAssetID then puts in the current time, so one bad date does
      // not lose the whole entry.
      date = NSDate_BuildingBlocks::dateWithUTCDateString(*modifiedText);
    } catch (const std::invalid_argument&) {
    }
  }
  // An absent content type compares unequal to the folder type, so such an object counts as a
  // file.
  const bool folder = text(attributes, contentType()) == folderMimeType();
  uint64_t size = 0;
  if (!folder) {
    // A double of 2^64 (about 1.845e19) or more cannot be cast to uint64_t, so the cut is made a
    // little lower: 2048.0 gives 2048, 1.9e19 gives UINT64_MAX, and zero or a negative number
    // leaves 0.
    if (auto n = number(attributes, sizeKey()); n && *n > 0)
      size = *n >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(*n);
  }
  int32_t lastPage = -1;
  // The range is tested before the cast, which is undefined outside it. A page of 12 gives 12, 3.7
  // is cut to 3, and 3e9 leaves the -1 of an unknown page.
  if (auto n = number(attributes, lastPageNumKey()); n && *n >= INT32_MIN && *n <= INT32_MAX)
    lastPage = static_cast<int32_t>(*n);
  return initWithAssetID(text(attributes, Id()), text(attributes, parentIDKey()), text(attributes, nameKey()), date,
                         size, folder, lastPage, text(attributes, bookmarks()), false);
}

Ref<SVCobaltfenFileMetadata> SVCobaltfenFileMetadata::initAsRoot() {
  return initWithAssetID(SVServicesManager::cobaltFenPlaceholderRootID(), std::nullopt, std::string("Skelderhub"),
                         std::nullopt, 0, true, -1, SVBookmarkUtils().emptyUserBookmarkString(), false);
}

Ref<SVCobaltfenFileMetadata> SVCobaltfenFileMetadata::initWithDirectoryPath(const std::string& path) {
  // A path ending in a slash has an empty filename(), so "/docs/reports/" is trimmed to give
  // "reports". Only the name uses the trimmed text: the asset id keeps the slash, so isEqual tells
  // "/docs" from "/docs/".
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return initWithAssetID(path, std::nullopt, std::filesystem::path(trimmed).filename().string(), std::nullopt, 0, true,
                         -1, std::nullopt, false);
}

void SVCobaltfenFileMetadata::registerForKeyedUnarchiving() {
  static std::once_flag once;
  std::call_once(once, [] {
    KeyedUnarchiver::registerClass("SVCobaltfenFileMetadata", &SVCobaltfenFileMetadata::initWithCoder);
  });
}

void SVCobaltfenFileMetadata::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeString(assetID_, Id());
  // Written only when there is one, so that decoding gives back no parent rather than an empty
  // parent id.
  if (parentID_) coder.encodeString(*parentID_, parentIDKey());
  coder.encodeString(name_, nameKey());
  coder.encodeDate(modifiedDate_, modified());
  coder.encodeInt64(static_cast<int64_t>(size_), sizeKey());
  coder.encodeBool(isFolder_, isFolderKey());
  coder.encodeInt32(lastPageNum_, lastPageNumKey());
}

// Each key read with its kind; an absent key (or one of another kind) gives the empty text, no
// parent, 0 or NO, and the last page 0. A missing date is the current one, as the designated
// initialiser makes it.
Ref<Object> SVCobaltfenFileMetadata::initWithCoder(KeyedUnarchiver& coder) {
  // A negative stored number would turn into a huge unsigned size, so it is read as 0.
  const int64_t size = coder.decodeInt64ForKey(sizeKey()).value_or(0);
  return initWithAssetID(coder.decodeStringForKey(Id()), coder.decodeStringForKey(parentIDKey()),
                         coder.decodeStringForKey(nameKey()), coder.decodeDateForKey(modified()),
                         size < 0 ? 0 : static_cast<uint64_t>(size), coder.decodeBoolForKey(isFolderKey()).value_or(false),
                         coder.decodeInt32ForKey(lastPageNumKey()).value_or(0), std::nullopt, false);
}

Ref<SVCobaltfenFileMetadata> SVCobaltfenFileMetadata::copy() const {
  auto m = mira::platform::make<SVCobaltfenFileMetadata>();
  m->assetID_ = assetID_;
  m->name_ = name_;
  m->modifiedDate_ = modifiedDate_;
  m->isFolder_ = isFolder_;
  m->size_ = size_;
  m->lastPageNum_ = lastPageNum_;
  return m;
}

bool SVCobaltfenFileMetadata::isEqual(const Object* other) const {
  // The cast gives nullptr for a null pointer as well as for an unrelated class, so both answer
  // NO. Names, dates and sizes play no part, and two objects with empty ids are equal.
  const auto* m = dynamic_cast<const SVCobaltfenFileMetadata*>(other);
  return m && m->assetID_ == assetID_;
}
