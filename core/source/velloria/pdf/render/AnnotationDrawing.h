// Drawing a page's annotations after its content: which are shown, their appearance streams
// mapped onto their rectangles, and the built-in painters for those without one.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velloria/objectstore/Object.h"
#include "velloria/pdf/render/RasterContext.h"

namespace velloria::pdf::render {

class DocumentRecord;
class PaintClient;

// What annotation drawing asks of the document layer's form-field manager.
class FieldManager {
 public:
  virtual ~FieldManager() = default;
  // The appearance stream that replaces the widget's own while its field is being edited.
  virtual std::optional<store::Dictionary> SubstituteAppearance(const store::Dictionary& widget) {
    (void)widget;
    return std::nullopt;
  }
  // Highlight colours 0xRRGGBB; negative: no highlight.
  virtual int32_t FieldHighlightColor() { return -1; }
  virtual int32_t RequiredFieldHighlightColor() { return -1; }
};

// Annotation flags (/F).
inline constexpr int32_t kAnnotInvisible = 1;
inline constexpr int32_t kAnnotHidden = 2;
inline constexpr int32_t kAnnotNoZoom = 8;
inline constexpr int32_t kAnnotNoRotate = 16;
inline constexpr int32_t kAnnotNoView = 32;

// One call's matrices and collaborators.
struct AnnotationPaint {
  PaintClient* client = nullptr;
  DocumentRecord* record = nullptr;
  int32_t greekingThreshold = 0;
  int32_t pageIndex = 0;
  Matrix annotationSpace;  // uniform scale with the page's rotation, y up, no translation
  Matrix page;             // page space to device pixels
  FieldManager* fields = nullptr;
  // The viewer's own marks (combo-box arrows, comment markers, field highlights); off to show
  // only what the document draws, as page rasterisers do.
  bool decorations = true;
};

// The annotation-space matrix that goes with a page matrix: its linear part with y pointing up.
Matrix AnnotationSpaceMatrix(const Matrix& pageMatrix);

// `DrawAnnotationList`: draws the annotations of `list` (or, without one, of the page's /Annots)
// into `group`. A corrupt annotation is logged and skipped, an element of /Annots that is not a
// dictionary is skipped; other errors end the call. The outcome goes to the client's
// DrawingFinished.
void DrawAnnotationList(const AnnotationPaint& paint, TransparencyGroup& group,
                        const std::vector<store::Dictionary>* list);

// `DrawAnnotation`: one annotation and the viewer's decorations of it.
void DrawAnnotation(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                    int32_t index);

// `IsAnnotationVisible`: whether a viewer shows the annotation on screen.
bool IsAnnotationVisible(const store::Dictionary& annot);

// The normal appearance stream of the annotation: /AP /N itself, or its entry for the /AS state;
// none when there is no such stream.
std::optional<store::Dictionary> SelectNormalAppearance(const store::Dictionary& annot);

// The matrix that maps the form space of `appearance` onto the annotation's /Rect in page space (as
// ComputeAppearanceMatrix), and the form's /BBox in `box`. False when nothing can be drawn (an
// empty box); error 2 for a /BBox or /Rect that is not a rectangle.
bool PlaceAppearance(const store::Dictionary& annot, const store::Dictionary& appearance, const Matrix& annotationSpace,
                     const Matrix& pageMatrix, Matrix& out, float (&box)[4]);

// `DrawAppearanceStream`: the form `appearance` mapped onto the annotation's rectangle.
void DrawAppearanceStream(const AnnotationPaint& paint, const store::Dictionary& annot,
                          const store::Dictionary& appearance, TransparencyGroup& group);

// `ComputeAppearanceMatrix`: the matrix that maps the form box `box` (x0, y0, x1, y1) under
// `formMatrix` onto `rect`, with the NoZoom and NoRotate flags of `flags`. False when the
// transformed box has no width or no height (nothing can be drawn).
bool ComputeAppearanceMatrix(Matrix& out, const float (&rect)[4], const Matrix& formMatrix, const float (&box)[4],
                             const Matrix& annotationSpace, const Matrix& pageMatrix, int32_t flags);

// The dictionaries of a page's /Annots, each with its place in the array, resolved once for a
// drawing in bands, each of which draws them all. What the drawing skips (an element that is not a
// dictionary, a corrupt one) is left out.
using ResolvedAnnotations = std::vector<std::pair<int32_t, store::Dictionary>>;

// The annotations of page `pageIndex`, resolved; none where the page's /Annots cannot be read that
// way (each band then reads it itself, and reports why it cannot). Without `decorations`, those a
// viewer does not show are left out too: nothing of them is drawn then.
std::optional<ResolvedAnnotations> ResolvePageAnnotations(DocumentRecord& record, int32_t pageIndex, bool decorations);

// Draws the annotations of page `pageIndex` over pixels that hold the drawn page (as
// DrawPageIntoPixels takes them).
void DrawAnnotationsIntoPixels(PaintClient* client, DocumentRecord& record, int32_t pageIndex,
                               const Matrix& pageMatrix, uint8_t* pixels, int32_t width, int32_t height,
                               uint32_t rowBytes, bool gray, bool decorations);
// The same over rows [y0, y1) of such a page of `width` x `height` pixels only, with row y0 at
// `pixels`. Under a BandDrawingScope of the page, the rows are those of the whole page's drawing.
// With `resolved`, the page's annotations are those, as ResolvePageAnnotations gave them.
void DrawAnnotationsIntoBand(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix,
                             uint8_t* pixels, int32_t width, int32_t y0, int32_t y1, uint32_t rowBytes, bool gray,
                             bool decorations, const ResolvedAnnotations* resolved = nullptr);

// Helpers shared with the built-in painters.
// A required rectangle entry: an array of at least four numbers, normalised (error 2 otherwise).
void ReadRect(const store::Dictionary& dict, std::string_view key, float (&out)[4]);
// `a` followed by `b`.
Matrix ConcatMatrices(const Matrix& a, const Matrix& b);

}  // namespace velloria::pdf::render
