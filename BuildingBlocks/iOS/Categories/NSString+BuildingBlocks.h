// Time stamps, path edits and comparisons, the UTC date text "yyyy-MM-dd'T'HH:mm:ss" the services
// exchange, and the application's standard folders. Paths are UTF-8 texts with "/" separators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace mira::platform {
class DateFormatter;
}

// NSString(NSPathUtilities_BuildingBlocks)
struct NSString_NSPathUtilities_BuildingBlocks {
  // Now, in the user's locale, medium date and medium time.
  static std::string stringWithCurrentTimeStamp();
  // The receiver followed by the whole milliseconds since 1970 of now.
  static std::string stringByAppendingCurrentIntegralTimeStamp(const std::string& receiver);
  // The receiver followed by the whole milliseconds since 1970 of `secondsSince1970`.
  static std::string stringByAppendingIntegralTimeStamp(const std::string& receiver, double secondsSince1970);

  static std::string stringByReplacingLastPathComponentWithComponent(const std::string& receiver,
                                                                     const std::string& component);
  // An index at or past the number of components leaves the path as its components give it.
  static std::string stringByReplacingPathComponentAtIndex(const std::string& receiver, size_t index,
                                                           const std::string& component);
  // True when the receiver lies at or below `path`, compared component by component after both
  // are standardized.
  static bool pathStartsWithPath(const std::string& receiver, const std::string& path);
  // The receiver without as many leading (trailing) characters as the argument has; whether the
  // receiver really begins (ends) with it is not tested. An argument longer than the receiver
  // leaves the receiver unchanged.
  static std::string stringByDeletingPrefix(const std::string& receiver, const std::string& prefix);
  static std::string stringByDeletingSuffix(const std::string& receiver, const std::string& suffix);

  // The platform's path rules.
  static std::vector<std::string> pathComponents(const std::string& path);
  static std::string pathWithComponents(const std::vector<std::string>& components);
  static std::string stringByDeletingLastPathComponent(const std::string& path);
  static std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);
  // A leading "~" expanded, "." and ".." components and redundant separators removed.
  static std::string stringByStandardizingPath(const std::string& path);
};

// NSString(BuildingBlocks)
struct NSString_BuildingBlocks {
  static std::string stringWithCurrentTimeStamp() {
    return NSString_NSPathUtilities_BuildingBlocks::stringWithCurrentTimeStamp();
  }
  static std::string stringByAppendingCurrentIntegralTimeStamp(const std::string& receiver) {
    return NSString_NSPathUtilities_BuildingBlocks::stringByAppendingCurrentIntegralTimeStamp(receiver);
  }
  // The shared writing formatter (UTC date format, time zone "UTC").
  static const mira::platform::DateFormatter& utcDateFormatter();
  // Throws std::invalid_argument("date == nullptr") for a null date.
  static std::string utcDateStringWithDate(const mira::platform::Date* date);
  static std::string utcDateStringWithDate(const mira::platform::Date& date) { return utcDateStringWithDate(&date); }
};

// NSDate(BuildingBlocks)
struct NSDate_BuildingBlocks {
  // The shared parsing formatter (UTC date format, time zone "UTC").
  static const mira::platform::DateFormatter& utcDateFormatter();
  // Throws std::invalid_argument("dateString not valid") for an empty text (callers passing server
  // text catch it); nullopt for text that does not match the format.
  static std::optional<mira::platform::Date> dateWithUTCDateString(const std::string& text);
};

// The standardized paths of the user's Documents and Application Support folders, computed once.
const std::string& BBDocumentsDirectoryPath();
const std::string& BBApplicationSupportDirectoryPath();
