#include "reader_ios_src/QorBookmarkUtils.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "reader_ios_src/FileOpenUtils.h"

namespace {

using json = nlohmann::json;
using mira::platform::Value;

// A finite number that fits a 32-bit float, read as double and then narrowed.
std::optional<float> floatMember(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double d = it->get<double>();
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(d);
}

// A number whose integer part is a page index: 0 up to the largest 32-bit integer. A fraction is
// dropped (3.7 is page 3).
std::optional<int32_t> pageMember(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(u);
  }
  if (it->is_number_integer()) {
    const int64_t i = it->get<int64_t>();
    if (i < 0 || i > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(i);
  }
  const double d = it->get<double>();
  if (!std::isfinite(d) || d < 0 || d >= 2147483648.0) return std::nullopt;
  return static_cast<int32_t>(d);
}

mira::platform::Ref<MiraUserBookmark> bookmarkFromElement(const json& element) {
  if (!element.is_object()) return nullptr;
  const auto name = element.find("name");
  if (name == element.end() || !name->is_string()) return nullptr;
  const auto zoom = floatMember(element, "zoom");
  const auto location = element.find("location");
  if (!zoom || location == element.end() || !location->is_object()) return nullptr;
  const auto page = pageMember(*location, "page-num");
  const auto x = floatMember(*location, "x-ratio");
  const auto y = floatMember(*location, "y-ratio");
  if (!page || !x || !y) return nullptr;
  return MiraUserBookmark::initWithName(name->get<std::string>(), *zoom, *page, *x, *y);
}

}  // namespace

QorBookmarkUtils& QorBookmarkUtils::shared() {
  static QorBookmarkUtils instance;
  return instance;
}

MiraUserBookmarkArray QorBookmarkUtils::bookmarksArrayFromJSONString(std::string_view text) const {
  MiraUserBookmarkArray result;
  const json parsed = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // Only a top-level array has elements that can qualify (an object's keys never do).
  if (!parsed.is_array()) return result;
  for (const json& element : parsed)
    if (auto bookmark = bookmarkFromElement(element)) result.push_back(std::move(bookmark));
  return result;
}

std::string QorBookmarkUtils::jsonStringFromBookmarksArray(const MiraUserBookmarkArray& bookmarks) const {
  Value::Array elements;
  elements.reserve(bookmarks.size());
  for (const auto& b : bookmarks) {
    if (!b) continue;
    // A float widens to the double of the same value; the writer's shortest round-trip form of that
    // double reads back as it, and narrowing gives the float again.
    Value::Dictionary location{{"page-num", Value(static_cast<int64_t>(b->pageNum()))},
                               {"x-ratio", Value(static_cast<double>(b->xRatio()))},
                               {"y-ratio", Value(static_cast<double>(b->yRatio()))}};
    elements.push_back(Value(Value::Dictionary{{"name", Value(b->name())},
                                               {"zoom", Value(static_cast<double>(b->zoom()))},
                                               {"location", Value(std::move(location))}}));
  }
  return jsonStringFromArray(elements);
}

std::string QorBookmarkUtils::userBookmarksJSONStringForFile(const std::string& path) const {
  if (FileOpenUtils* utils = FileOpenUtils::shared())
    if (auto stored = utils->userBookmarksJSONStringForFile(path)) return *stored;
  return emptyUserBookmarkString();
}
