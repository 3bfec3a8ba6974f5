// What the corpus drawing tests set up to draw a page of a file: the file's store opened from disk
// with its document record, and a page's matrix to device pixels at a scale with the pixel size
// and white BGRX paper to draw on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"

namespace velloria::pdf::render::testing {

// Open within a ThreadLocalStoreScope of the caller's.
struct FileDocument {
  explicit FileDocument(const std::filesystem::path& path)
      : store(std::make_shared<store::Store>(data_io::FileDataStore::Open(path.string()))), record(store) {}
  std::shared_ptr<store::Store> store;
  DocumentRecord record;
};

struct PageAtScale {
  // `scale` device pixels a point (dpi / 72), the page's rotation applied.
  PageAtScale(const store::Dictionary& page, float scale) {
    float box[4];
    int32_t rotation = 0;
    GetPageBox(page, box, rotation);
    m = PageMatrix(box, rotation, scale, w, h);
  }
  // White BGRX pixels of the page's size.
  std::vector<uint8_t> Paper() const {
    return std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  }
  uint32_t row() const { return static_cast<uint32_t>(w) * 4; }

  Matrix m;
  int32_t w = 0, h = 0;
};

}  // namespace velloria::pdf::render::testing
