// The consumer that keeps the graphics state while a display list plays: state operators, q/Q
// blocks, text state, marked content and form XObjects. Painting is left to derived consumers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/content/DLConsumer.h"
#include "velloria/content/DLTypes.h"
#include "velloria/content/DisplayListCache.h"
#include "velloria/content/OptionalContent.h"
#include "velloria/pdf/render/GState.h"

namespace velloria::pdf::render {

// A range of content drawn with its own matrix, applied between the CTM and the base matrix.
struct PlacedContentRange {
  content::ContentRange range;
  Matrix matrix;
};

class GStateConsumer : public content::DLConsumer {
 public:
  // `record` is the played list's content record.
  GStateConsumer(store::Store* store, const GStateConsumerContext& context, content::ContentRecord* record,
                 DocumentCaches* caches);
  GStateConsumer(const GStateConsumer&) = delete;
  GStateConsumer& operator=(const GStateConsumer&) = delete;

  RenderGState& state() { return *state_; }
  const Matrix& textMatrix() const { return tm_; }
  Matrix& textMatrix() { return tm_; }
  const Matrix& textLineMatrix() const { return tlm_; }
  Matrix& textLineMatrix() { return tlm_; }
  // Pattern space: the base matrix of the page, or of the form whose content plays.
  const Matrix& baseMatrix() const { return *baseMatrix_; }
  DocumentCaches* caches() const { return caches_; }
  store::Store* objectStore() const { return store_; }
  const std::vector<const char*>& markedContent() const { return marked_; }
  content::FormNesting& formNesting() { return nesting_; }
  const GStateConsumerContext& gstateContext() const { return *gstateContext_; }

  // The current content position: `page` as set by the owner, the entry counted by OnEntry (entries
  // of nested lists and forms counted in the same sequence); text consumers advance the lower fields.
  content::ContentPoint& position() { return position_; }
  const content::ContentPoint& position() const { return position_; }
  // Placements, in content order, given before the play: only the entries inside a placement's
  // range are drawn, each with that placement's matrix. Without placements everything is drawn
  // as it stands.
  void SetPlacements(std::vector<PlacedContentRange> placements);
  bool hasPlacements() const { return hasPlacements_; }
  // The placement that holds the current position; null when there is none (the cursor at its
  // end, or the position before the current placement's start).
  const PlacedContentRange* CurrentPlacement() const;
  // The placement the cursor is at, whether or not the position has reached it; null at the end.
  const PlacedContentRange* CursorPlacement() const {
    return placementCursor_ < placements_.size() ? &placements_[placementCursor_] : nullptr;
  }
  // The placements from the cursor on, in content order (several may fall inside one entry).
  std::span<const PlacedContentRange> PlacementsFromCursor() const {
    return std::span<const PlacedContentRange>(placements_).subspan(std::min(placementCursor_, placements_.size()));
  }
  // Whether the current entry may be drawn under the placements (always without placements).
  bool PlacementAllows() const { return !hasPlacements_ || CurrentPlacement() != nullptr; }
  // CTM x placement matrix x base matrix: the user-to-device matrix of a placed element.
  Matrix PlacedDeviceMatrix(const PlacedContentRange& placement) const;
  // Marked-content identifiers of the open sequences, innermost last (-1 for a sequence without MCID).
  const std::vector<int32_t>& markedContentIds() const { return markedIds_; }

  // `ConsumeContent`: plays a whole list (its deferred parse error, if any, is thrown after).
  virtual void ConsumeContent(document::PageDisplayList& list);

  int32_t PlayGStateBlock(content::Range& range, content::DLReader& reader) override;
  int32_t BeginMarkedContent(bool hasMCID, bool figure, int32_t mcid, int32_t structParents,
                             store::ObjectResolver* structureStore, const char* ocName) override;
  int32_t EndMarkedContent() override;
  int32_t SetRenderingIntent(int32_t intent) override;
  int32_t SetColorSpace(int32_t family, int32_t stroke, std::optional<std::string_view> name) override;
  int32_t SetColor(int32_t stroke, std::span<const float> components,
                   std::optional<std::string_view> pattern) override;
  int32_t ConcatMatrix(const float (&m)[6]) override;
  int32_t Translate(float tx, float ty) override;
  int32_t SetLineWidth(float w) override;
  int32_t SetLineCap(uint8_t v) override;
  int32_t SetLineJoin(uint8_t v) override;
  int32_t SetMiterLimit(float v) override;
  int32_t SetDash(std::span<const float> elements, float phase) override;
  int32_t DoFormXObject(const char* name, const float (&m)[6], const float (&box)[4],
                        content::DLReader& reader) override;
  int32_t SetCharSpacing(float v) override;
  int32_t SetWordSpacing(float v) override;
  int32_t SetHorizontalScaling(float v) override;
  int32_t SetLeading(float v) override;
  int32_t SetTextRenderMode(uint8_t v) override;
  int32_t SetTextRise(float v) override;
  int32_t MoveTextLine(float tx, float ty, int32_t setLeading) override;
  int32_t SetTextMatrix(const float (&m)[6]) override;
  int32_t NextLine() override;
  int32_t PlayTextObject(content::Range& range, content::DLReader& reader, bool transparency) override;
  int32_t PlayNestedDisplayList(document::PageDisplayList& list) override;
  content::LargePathStore* GetLargePathStore() override { return &largePaths_; }
  // Counts the entry: the entry index goes up and the lower fields of the position are cleared.
  int32_t OnEntry() override;

  // Plays a form's list with the state already set up for it (render consumers add the BBox
  // clip and the group).
  virtual void PlayNestedDisplayListWithPainter(document::PageDisplayList& list,
                                                const store::Optional<store::Dictionary>& group, const float (&bbox)[4]);

  // Colour-space information of a side, creating the space on first use (engine error 2 for a
  // name the resources do not hold).
  const pdfcolor::ColorSpaceInfo& GetColorSpace(bool stroke);

  // Optional content: every open marked-content sequence visible; and the object's own /OC too.
  bool MarkedContentVisible();
  bool ObjectVisible(const store::Dictionary& object);
  // A rendering event (a, b, c) for the drawing's listener; the base ignores it.
  virtual void ReportEvent(int32_t, int32_t, int32_t) {}

  // The clip rule a form left pending (a W with no painting operator after it before the form
  // ended), cleared by taking it: the next painted path clips with it. 2 when none.
  int32_t TakeCarriedClipRule() { return std::exchange(carriedClipRule_, 2); }

 protected:
  // Runs `body` with `next` as the current state, restoring the previous one after (also on errors).
  template <class F>
  void WithState(RenderGState& next, F&& body) {
    RenderGState* saved = state_;
    state_ = &next;
    try {
      body();
    } catch (...) {
      state_ = saved;
      throw;
    }
    state_ = saved;
  }

  store::Store* store_;
  const GStateConsumerContext* gstateContext_;
  DocumentCaches* caches_;
  RenderGState initial_;
  RenderGState* state_;
  const Matrix* baseMatrix_;
  Matrix tm_, tlm_;
  std::vector<const char*> marked_;
  content::LargePathStore largePaths_;
  content::FormNesting nesting_;
  content::OptionalContentConfiguration optionalContent_;
  int32_t carriedClipRule_ = 2;
  content::ContentPoint position_;
  std::vector<int32_t> markedIds_;
  std::vector<PlacedContentRange> placements_;
  size_t placementCursor_ = 0;
  bool hasPlacements_ = false;
};

}  // namespace velloria::pdf::render
