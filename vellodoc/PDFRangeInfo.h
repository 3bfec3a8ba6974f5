// Range information of the PDF renderer: `PDFTextRangeInfo` for a range of text (its boxes are
// the lines of its outline on its first and last page, whole pages in between) and
// `PDFLinkRangeInfo` for a link's rectangle. The renderer's highlight lists share them through a
// reference count; `release` destroys one at once.
#pragma once

#include "vellodoc/RangeInfoInterface.h"

#include <array>
#include <cstdint>
#include <vector>

#include "velloria/content/ContentPoint.h"

namespace vellodoc {

class PDFRenderer;

class PDFRangeInfo : public zqdoc::RangeInfo {
 public:
  void release() override { delete this; }
  // The highlight lists' share: a reference added when kept, dropped when let go; the last drop
  // destroys the object.
  void addRef() { ++references_; }
  void dropRef() {
    if (--references_ <= 0) delete this;
  }

 protected:
  explicit PDFRangeInfo(PDFRenderer* renderer) : renderer_(renderer) {}
  ~PDFRangeInfo() override = default;
  PDFRenderer* renderer_;

 private:
  int32_t references_ = 0;
};

class PDFTextRangeInfo final : public PDFRangeInfo {
 public:
  using Quad = std::array<float, 8>;

  // The range from `start` to `end` (not before it); `firstPage` is start's page or the page
  // before it, `lastPage` end's page.
  PDFTextRangeInfo(PDFRenderer* renderer, const velloria::pdf::content::ContentPoint& start,
                   const velloria::pdf::content::ContentPoint& end, int32_t firstPage, int32_t lastPage);

  bool startsBeforeThisScreen() override;
  bool endsBeforeThisScreen() override;
  bool startsAfterThisScreen() override;
  bool endsAfterThisScreen() override;
  int getFirstPage() override;
  int getLastPage() override;
  int getBoxCount() override;
  int getBoxCount(int page) override;
  void getBox(int index, double* x0, double* y0, double* x1, double* y1, double* matrix) override;
  void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, double* matrix) override;
  void getQuadpoints(int index, vqt::Vector* out) override;
  void getQuadpoints(int page, int index, vqt::Vector* out) override;
  void getBoundingRect(int page, double* x0, double* y0, double* x1, double* y1) override;
  zqdoc::Location* getStartLocation() override;
  zqdoc::Location* getEndLocation() override;
  void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, int currentPage,
              const float (&navigation)[6], double* matrix) override;

  // Recomputes the outlines when the renderer's view changed since they were computed.
  void syncWithRenderer();
  const velloria::pdf::content::ContentPoint& start() const { return start_; }
  const velloria::pdf::content::ContentPoint& end() const { return end_; }
  // The boxes on the first page, page space (after syncWithRenderer).
  const std::vector<Quad>& firstPageBoxes() const { return firstBoxes_; }

 private:
  ~PDFTextRangeInfo() override = default;
  int32_t effectiveFirstPage() const;
  int32_t effectiveLastPage() const;
  // The boxes of the first or the last page; null for other pages.
  const std::vector<Quad>* boxesOf(int32_t page) const;
  void getBoxInternal(int page, int index, double* x0, double* y0, double* x1, double* y1, int currentPage,
                      const float (&navigation)[6], double* matrix);
  // The boxes that count: all of them, or on reflowed text those of the column on the screen.
  std::vector<Quad> countedBoxes(const std::vector<Quad>& boxes) const;
  // Reflowed text: whether a box of the column has its top above the screen, its bottom below it.
  bool someBoxAboveScreen(const std::vector<Quad>& boxes) const;
  bool someBoxBelowScreen(const std::vector<Quad>& boxes) const;

  velloria::pdf::content::ContentPoint start_, end_;
  int32_t firstPage_, lastPage_;
  std::vector<Quad> firstBoxes_, lastBoxes_;
  int32_t cachedMode_ = -1;
  std::array<float, 4> cachedReflow_{};
  std::array<float, 6> cachedFitMatrix_{};
  bool cachedFitContent_ = false;
  bool reflowedBoxes_ = false;  // the boxes are in the reflowed layout's space
};

class PDFLinkRangeInfo final : public PDFRangeInfo {
 public:
  PDFLinkRangeInfo(PDFRenderer* renderer, int32_t page, float x0, float y0, float x1, float y1);

  bool startsBeforeThisScreen() override;
  bool endsBeforeThisScreen() override;
  bool startsAfterThisScreen() override;
  bool endsAfterThisScreen() override;
  int getFirstPage() override { return page_; }
  int getLastPage() override { return page_; }
  int getBoxCount() override;
  int getBoxCount(int) override { return 1; }
  void getBox(int index, double* x0, double* y0, double* x1, double* y1, double* matrix) override;
  void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, double* matrix) override;
  void getQuadpoints(int, vqt::Vector*) override {}
  void getQuadpoints(int, int, vqt::Vector*) override {}
  void getBoundingRect(int, double*, double*, double*, double*) override {}
  zqdoc::Location* getStartLocation() override;
  zqdoc::Location* getEndLocation() override;
  // The painting form: placed by the paint's navigation matrix, as a text range's boxes are.
  void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, int currentPage,
              const float (&navigation)[6], double* matrix) override;

 private:
  ~PDFLinkRangeInfo() override = default;
  int32_t page_;
  float rect_[4];
};

}  // namespace vellodoc
