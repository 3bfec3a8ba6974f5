#include "reader_ios_src/MiraCobaltfenCacheEntry.h"

#include <mutex>

using mira::platform::Date;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Object;
using mira::platform::Ref;

Ref<MiraCobaltfenCacheEntry> MiraCobaltfenCacheEntry::initWithPath(const std::string& path, const std::string& assetID,
                                                                    const std::optional<Date>& modifiedDate,
                                                                    bool isDirtyForPageNumUpdate, int32_t lastViewedPage,
                                                                    bool, const std::optional<std::string>&) {
  auto e = mira::platform::make<MiraCobaltfenCacheEntry>();
  e->path_ = path;
  e->assetID_ = assetID;
  e->modifiedDate_ = modifiedDate;
  e->isDirtyForPageNumUpdate_ = isDirtyForPageNumUpdate;
  e->lastPageNum_ = lastViewedPage;
  return e;
}

void MiraCobaltfenCacheEntry::registerForKeyedUnarchiving() {
  static std::once_flag once;
  std::call_once(once, [] { KeyedUnarchiver::registerClass(kClassName, &MiraCobaltfenCacheEntry::initWithCoder); });
}

void MiraCobaltfenCacheEntry::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeString(path_, "path");
  coder.encodeString(assetID_, "assetID");
  if (modifiedDate_) coder.encodeDate(*modifiedDate_, "modifiedDate");
  coder.encodeBool(isDirtyForPageNumUpdate_, "isDirtyForPageNumUpdate");
  coder.encodeInt32(lastPageNum_, "last_pagenum");
}

Ref<Object> MiraCobaltfenCacheEntry::initWithCoder(KeyedUnarchiver& coder) {
  auto dirty = coder.decodeBoolForKey("isDirtyForPageNumUpdate");
  if (!coder.containsValueForKey("isDirtyForPageNumUpdate")) dirty = coder.decodeBoolForKey("isDirty");
  return initWithPath(coder.decodeStringForKey("path").value_or(""), coder.decodeStringForKey("assetID").value_or(""),
                      coder.decodeDateForKey("modifiedDate"), dirty.value_or(false),
                      coder.decodeInt32ForKey("last_pagenum").value_or(-1), false, std::nullopt);
}

bool MiraCobaltfenCacheEntry::isEqual(const Object* other) const {
  const auto* e = dynamic_cast<const MiraCobaltfenCacheEntry*>(other);
  return e && e->path_ == path_ && e->assetID_ == assetID_;
}
