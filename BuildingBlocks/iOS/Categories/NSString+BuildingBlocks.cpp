/*
 * Edits paths as text, makes time stamps and UTC date texts, and caches two standard folder paths.
 * Most path edits split the text with pathComponents, change the list and join it again with
 * pathWithComponents, so repeated and trailing slashes disappear along the way. Standardizing
 * works on the text only and resolves no symbolic links. The formatters and folder paths are made
 * on first use and never freed, so the references handed out stay valid for the whole process.
 */
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"

using mira::platform::Date;
using mira::platform::DateFormatter;

namespace {

// The quotes make T a literal letter. The text names no time zone, so both formatters must be set
// to UTC, and both must share this pattern for written dates to be read back. Fractions of a
// second are lost.
constexpr const char* kUTCDateFormat = "yyyy-MM-dd'T'HH:mm:ss";

}  // namespace

std::string NSString_NSPathUtilities_BuildingBlocks::stringWithCurrentTimeStamp() {
  return mira::platform::localizedStringFromDate(Date::now(), mira::platform::DateStyle::Medium,
                                                 mira::platform::DateStyle::Medium);
}

std::string NSString_NSPathUtilities_BuildingBlocks::stringByAppendingIntegralTimeStamp(const std::string& receiver,
                                                                                         double secondsSince1970) {
  const double ms = secondsSince1970 * 1000.0;
  // Truncation towards zero; times before 1970 or beyond the range have no stamp of their own.
  const uint64_t stamp = ms > 0 && ms < 1.8e19 ? static_cast<uint64_t>(ms) : 0;
  // Room for the 20 digits of the largest 64-bit value and the terminator.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIu64, stamp);
  return receiver + buf;
}

std::string NSString_NSPathUtilities_BuildingBlocks::stringByAppendingCurrentIntegralTimeStamp(
    const std::string& receiver) {
  return stringByAppendingIntegralTimeStamp(receiver, Date::now().timeIntervalSince1970());
}

// The root is a component of its own, which is how an absolute path stays absolute: "/a//b/" gives
// "/", "a", "b".
std::vector<std::string> NSString_NSPathUtilities_BuildingBlocks::pathComponents(const std::string& path) {
  std::vector<std::string> out;
  if (!path.empty() && path[0] == '/') out.push_back("/");
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string NSString_NSPathUtilities_BuildingBlocks::pathWithComponents(const std::vector<std::string>& components) {
  std::string out;
  for (const std::string& c : components) {
    if (c.empty()) continue;
    // The root component already ends in a slash, so none is added after it: "/", "a", "b" gives
    // "/a/b".
    if (!out.empty() && out.back() != '/') out += '/';
    out += c;
  }
  return out;
}

// "/a/b" gives "/a", "/a" gives "/", and a lone "a" gives an empty text. The root is its own
// parent.
std::string NSString_NSPathUtilities_BuildingBlocks::stringByDeletingLastPathComponent(const std::string& path) {
  std::vector<std::string> c = pathComponents(path);
  if (c.empty()) return {};
  if (c.size() == 1 && c[0] == "/") return "/";
  c.pop_back();
  return pathWithComponents(c);
}

std::string NSString_NSPathUtilities_BuildingBlocks::stringByAppendingPathComponent(const std::string& path,
                                                                                    const std::string& component) {
  std::vector<std::string> c = pathComponents(path);
  // A leading slash in the component does not restart at the root: "/a" with "/b/c" gives
  // "/a/b/c".
  for (std::string& part : pathComponents(component))
    if (part != "/") c.push_back(std::move(part));
  return pathWithComponents(c);
}

std::string NSString_NSPathUtilities_BuildingBlocks::stringByStandardizingPath(const std::string& path) {
  std::string expanded = path;
  // Only "~" alone or before a slash is expanded; "~name" stays as it is. With HOME unset or empty
  // the tilde stays too.
  if (!expanded.empty() && expanded[0] == '~' && (expanded.size() == 1 || expanded[1] == '/')) {
    const char* home = std::getenv("HOME");
    if (home && *home) expanded = std::string(home) + expanded.substr(1);
  }
  std::vector<std::string> out;
  for (std::string& c : pathComponents(expanded)) {
    if (c == ".") continue;
    // A ".." removes the component before it, if there is a real one. "/a/../../b" drops "a", then
    // ignores the second ".." at the root, giving "/b". In the relative "../../a" nothing can be
    // removed, so both are kept.
    if (c == "..") {
      if (!out.empty() && out.back() != ".." && out.back() != "/") {
        out.pop_back();
        continue;
      }
      if (!out.empty() && out.back() == "/") continue;  // nothing lies above the root
    }
    out.push_back(std::move(c));
  }
  return pathWithComponents(out);
}

// "/a/b.txt" with "c.txt" gives "/a/c.txt"; for "/" the component is added below the root.
std::string NSString_NSPathUtilities_BuildingBlocks::stringByReplacingLastPathComponentWithComponent(
    const std::string& receiver, const std::string& component) {
  return stringByAppendingPathComponent(stringByDeletingLastPathComponent(receiver), component);
}

std::string NSString_NSPathUtilities_BuildingBlocks::stringByReplacingPathComponentAtIndex(
    const std::string& receiver, size_t index, const std::string& component) {
  std::vector<std::string> c = pathComponents(receiver);
  // In an absolute path index 0 is the root, so index 1 of "/a/b" is "a". An empty replacement
  // removes the component, since joining skips empty ones.
  if (index < c.size()) c[index] = component;
  return pathWithComponents(c);
}

// Comparing whole components keeps "/a/bc" from counting as below "/a/b", which a plain text
// prefix test would accept. Equal paths answer true, and so does a `path` that standardizes to no
// components.
bool NSString_NSPathUtilities_BuildingBlocks::pathStartsWithPath(const std::string& receiver, const std::string& path) {
  const std::vector<std::string> mine = pathComponents(stringByStandardizingPath(receiver));
  const std::vector<std::string> theirs = pathComponents(stringByStandardizingPath(path));
  if (mine.size() < theirs.size()) return false;
  for (size_t i = 0; i < theirs.size(); ++i)
    if (mine[i] != theirs[i]) return false;
  return true;
}

// Only a receiver that really begins (ends) with the argument loses it; any other receiver, and one
// shorter than the argument, is answered unchanged, so nothing is cut that is not the argument.
std::string NSString_NSPathUtilities_BuildingBlocks::stringByDeletingPrefix(const std::string& receiver,
                                                                            const std::string& prefix) {
  if (!receiver.starts_with(prefix)) return receiver;
  return receiver.substr(prefix.size());
}

std::string NSString_NSPathUtilities_BuildingBlocks::stringByDeletingSuffix(const std::string& receiver,
                                                                            const std::string& suffix) {
  if (!receiver.ends_with(suffix)) return receiver;
  return receiver.substr(0, receiver.size() - suffix.size());
}

const DateFormatter& NSString_BuildingBlocks::utcDateFormatter() {
  static const DateFormatter* formatter = new DateFormatter(kUTCDateFormat, "UTC");
  return *formatter;
}

std::string NSString_BuildingBlocks::utcDateStringWithDate(const Date* date) {
  // The exception replaces dereferencing a null pointer; the overload taking a reference passes an
  // address and never gets here with null.
  if (!date) throw std::invalid_argument("date == nullptr");
  return utcDateFormatter().stringFromDate(*date);
}

const DateFormatter& NSDate_BuildingBlocks::utcDateFormatter() {
  static const DateFormatter* formatter = new DateFormatter(kUTCDateFormat, "UTC");
  return *formatter;
}

std::optional<Date> NSDate_BuildingBlocks::dateWithUTCDateString(const std::string& text) {
  // Empty text is treated as a caller's error and throws, while other unreadable text gives
  // nullopt, so callers have two outcomes to handle.
  if (text.empty()) throw std::invalid_argument("dateString not valid");
  return utcDateFormatter().dateFromString(text);
}

// The path is fixed at the first call; a later change of HOME or of the folder is not picked up.
// Initialization of the local static is thread-safe.
const std::string& BBDocumentsDirectoryPath() {
  static const std::string* path = new std::string(NSString_NSPathUtilities_BuildingBlocks::stringByStandardizingPath(
      mira::platform::FileManager::documentsDirectory()));
  return *path;
}

const std::string& BBApplicationSupportDirectoryPath() {
  static const std::string* path = new std::string(NSString_NSPathUtilities_BuildingBlocks::stringByStandardizingPath(
      mira::platform::FileManager::applicationSupportDirectory()));
  return *path;
}
