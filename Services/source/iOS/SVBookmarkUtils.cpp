#include "Services/SVBookmarkUtils.h"

#include "platform/foundation/PropertyList.h"

SVBookmarkUtils& SVBookmarkUtils::shared() {
  static auto* utils = new SVBookmarkUtils;
  return *utils;
}

std::string SVBookmarkUtils::jsonStringFromArray(const mira::platform::Value::Array& array) const {
  return mira::platform::JSONStringFromValue(mira::platform::Value(array), true);
}

std::string SVBookmarkUtils::emptyUserBookmarkString() const { return jsonStringFromArray({}); }
