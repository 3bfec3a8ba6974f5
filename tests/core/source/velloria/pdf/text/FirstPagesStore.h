// The store of a file the font corpus sweeps read, with the number of its first pages they walk.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>

#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text::fonttest {

// The file at `path` opened from disk, `pages` set to its page count but at most `most`; none (and
// `pages` left as it was) when it does not open or its page count does not read.
inline std::shared_ptr<store::Store> OpenFirstPages(const std::filesystem::path& path, int most, int& pages) {
  try {
    auto store = std::make_shared<store::Store>(data_io::FileDataStore::Open(path.string()));
    pages = std::min(document::GetPageCount(*store), most);
    return store;
  } catch (const velloria::error&) {
    return nullptr;
  }
}

}  // namespace velloria::pdf::text::fonttest
