// The engine's range information as the reader core sees it: geometric answers about a range of
// the document as its renderer currently shows it (`zqdoc::RangeInfo`).
#pragma once

#include "vellodoc/DocumentInterface.h"

#include <cstdint>

namespace vqt {
class Vector;
}

namespace zqdoc {

// Rectangles come as x0 (least x), y0 (least y), x1, y1; a matrix output is six doubles a, b, c,
// d, e, f (x' = a x + c y + e, y' = b x + d y + f) and may be null. The forms without a page
// answer for the renderer's current page.
class RangeInfo {
 public:
  // Destroys the object at once.
  virtual void release() = 0;
  virtual bool startsBeforeThisScreen() = 0;
  virtual bool endsBeforeThisScreen() = 0;
  virtual bool startsAfterThisScreen() = 0;
  virtual bool endsAfterThisScreen() = 0;
  virtual int getFirstPage() = 0;
  virtual int getLastPage() = 0;
  virtual int getBoxCount() = 0;
  virtual int getBoxCount(int page) = 0;
  virtual void getBox(int index, double* x0, double* y0, double* x1, double* y1, double* matrix) = 0;
  virtual void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, double* matrix) = 0;
  // Appends the box's corners (x then y, four points, page space) as float values.
  virtual void getQuadpoints(int index, vqt::Vector* out) = 0;
  virtual void getQuadpoints(int page, int index, vqt::Vector* out) = 0;
  virtual void getBoundingRect(int page, double* x0, double* y0, double* x1, double* y1) = 0;
  // New locations, owned by the caller.
  virtual Location* getStartLocation() = 0;
  virtual Location* getEndLocation() = 0;
  // The box on `page` for a given current page and navigation matrix (highlight painting).
  virtual void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, int currentPage,
                      const float (&navigation)[6], double* matrix) = 0;

 protected:
  virtual ~RangeInfo() = default;
};

}  // namespace zqdoc
