// A user bookmark: a place in a document the user marked, under a name: the page, the zoom and the
// position on the page as two ratios. Two bookmarks are equal when they mark the same page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class MiraUserBookmark : public mira::platform::Object {
 public:
  MiraUserBookmark(std::string name, float zoom, int32_t pageNum, float xRatio, float yRatio)
      : name_(std::move(name)), zoom_(zoom), pageNum_(pageNum), xRatio_(xRatio), yRatio_(yRatio) {}
  // initWithName:zoom:pageNum:xRatio:yRatio:
  static mira::platform::Ref<MiraUserBookmark> initWithName(std::string name, float zoom, int32_t pageNum,
                                                            float xRatio, float yRatio) {
    return mira::platform::make<MiraUserBookmark>(std::move(name), zoom, pageNum, xRatio, yRatio);
  }

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  float zoom() const { return zoom_; }
  void setZoom(float zoom) { zoom_ = zoom; }
  int32_t pageNum() const { return pageNum_; }
  void setPageNum(int32_t page) { pageNum_ = page; }
  float xRatio() const { return xRatio_; }
  void setXRatio(float x) { xRatio_ = x; }
  float yRatio() const { return yRatio_; }
  void setYRatio(float y) { yRatio_ = y; }

  // Same page; name, zoom and ratios do not count.
  bool isEqual(const MiraUserBookmark& other) const { return pageNum_ == other.pageNum_; }

 private:
  std::string name_;
  float zoom_;
  int32_t pageNum_;
  float xRatio_, yRatio_;
};

// A list of bookmarks in order.
using MiraUserBookmarkArray = std::vector<mira::platform::Ref<MiraUserBookmark>>;
