// User-bookmark text from the cloud store: any text reads without failing, every bookmark read has a
// page of a document (0 or more), and what is read writes and reads back as the same list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "reader_ios_src/QorBookmarkUtils.h"

namespace {
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const QorBookmarkUtils& utils = QorBookmarkUtils::shared();
  const MiraUserBookmarkArray list = utils.bookmarksArrayFromJSONString(text);
  for (const auto& b : list)
    if (!b || b->pageNum() < 0) std::abort();
  const MiraUserBookmarkArray back = utils.bookmarksArrayFromJSONString(utils.jsonStringFromBookmarksArray(list));
  if (back.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i) {
    const MiraUserBookmark& a = *list[i];
    const MiraUserBookmark& b = *back[i];
    if (a.name() != b.name() || a.pageNum() != b.pageNum() || !sameFloat(a.zoom(), b.zoom()) ||
        !sameFloat(a.xRatio(), b.xRatio()) || !sameFloat(a.yRatio(), b.yRatio()))
      std::abort();
  }
  return 0;
}
