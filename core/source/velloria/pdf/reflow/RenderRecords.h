// What a reflowed page is made of: render records (where each text run or figure of the page content
// is drawn in the reflowed column), line records and the reflowed rectangles of link annotations;
// and the builders that write placements into the records while lines are laid out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velloria/content/ContentPoint.h"

namespace velloria::pdf::reflow {

using content::ContentPoint;

// A group of consecutive glyphs of one record that keep their relative positions on the page,
// moved together by (dx, dy) after the record's matrix.
struct Placement {
  const float* matrix = nullptr;  // the matrix of the record the group was placed through
  float dx = 0, dy = 0;
  int32_t count = 0;
};

struct RenderRecord {
  ContentPoint start;
  ContentPoint end;
  float matrix[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, e, f: page point to column
  std::vector<Placement> placements;
};

// A placed line of the column. y grows upwards: the column starts at 0 and lines go down.
struct LineRecord {
  int32_t builder = -1;        // the builder of the line's first glyph
  int32_t firstPlacement = 0;  // index of that builder's first placement on the line
  float top = 0;
  float height = 0;
  float offset = 0;  // moved down by pagination (added to y)
  // What the line shows: its text (UTF-8, inferred spaces as spaces) and the horizontal extent of
  // its shown glyphs (left > right when none is shown).
  std::string text;
  float left = 1, right = 0;
};

struct LinkRecord {
  float rect[4] = {0, 0, 0, 0};            // /Rect on the page
  std::vector<std::array<float, 4>> rects;  // reflowed rectangles: x0, y0, x1, y1
  std::vector<int32_t> lineIds;             // in parallel: the line each rectangle lies on (-1 none)
};

class ReflowLayout;

namespace reflow_detail {

// Writes the placements of one render record. `Shift` moves placements [first, end) (end -1: to the
// last) down or up by dy; `Finish` and `Resolve` run once each when the layout is finished.
class CRRLBuilder {
 public:
  CRRLBuilder(int32_t id, RenderRecord* record) : id_(id), record_(record) {}
  virtual ~CRRLBuilder() = default;
  virtual void Shift(float dy, int32_t first, int32_t end) = 0;
  virtual void Finish() = 0;
  virtual void Resolve() = 0;
  int32_t id() const { return id_; }
  RenderRecord* record() const { return record_; }

 private:
  int32_t id_;
  RenderRecord* record_;
};

class FlowTextCRRLBuilder final : public CRRLBuilder {
 public:
  FlowTextCRRLBuilder(int32_t id, RenderRecord* record, const float (&upright)[6], const float (&runMatrix)[6],
                      bool paginate, ReflowLayout* layout);
  void Shift(float dy, int32_t first, int32_t end) override;
  void Finish() override;
  void Resolve() override {}
  const float* upright() const { return upright_; }
  bool paginate() const { return paginate_; }
  ReflowLayout* layout() const { return layout_; }

 private:
  float upright_[6];
  float runMatrix_[6];
  bool runMatrixNotIdentity_;
  bool paginate_;
  ReflowLayout* layout_;
};

class FigureCRRLBuilder final : public CRRLBuilder {
 public:
  FigureCRRLBuilder(int32_t id, RenderRecord* record, int32_t quarterTurns, bool paginate, ReflowLayout* layout);
  void Shift(float dy, int32_t first, int32_t end) override;
  void Finish() override {}
  void Resolve() override {}
  const float* rotation() const { return rotation_; }
  bool paginate() const { return paginate_; }
  ReflowLayout* layout() const { return layout_; }

 private:
  float rotation_[4];
  bool paginate_;
  ReflowLayout* layout_;
};

// A repeated run (text drawn twice in place) is drawn where its other drawing went: `Resolve`
// copies the placements of the records that start in the source's entry.
class IndirectCRRLBuilder final : public CRRLBuilder {
 public:
  IndirectCRRLBuilder(int32_t id, RenderRecord* record, const ContentPoint& source,
                      const std::vector<std::unique_ptr<RenderRecord>>* records);
  void Shift(float, int32_t, int32_t) override {}
  void Finish() override {}
  void Resolve() override;
  bool resolved() const { return resolved_; }

 private:
  ContentPoint source_;
  const std::vector<std::unique_ptr<RenderRecord>>* records_;
  bool resolved_ = false;
};

}  // namespace reflow_detail
}  // namespace velloria::pdf::reflow
