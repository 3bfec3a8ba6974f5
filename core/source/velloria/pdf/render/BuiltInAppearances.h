// Built-in painters for annotations without an appearance stream (note icons, text markup, link
// borders) and the viewer's own marks (comment markers, combo-box arrows, field highlights). Each
// builds a small path in page space and composites it in one colour through the page matrix.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "velloria/objectstore/Object.h"
#include "velloria/pdf/render/AnnotationDrawing.h"

namespace velloria::pdf::render {

// `IsLinkLike`: /Subtype /Link, or, without a /Subtype name, a name under /S.
bool IsLinkLike(const store::Dictionary& annot);

// `DrawNoteIcon`: the 18 x 18 comment icon mapped onto /Rect.
void DrawNoteIcon(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group);

// `MarkupLine`: the end points (x0, y0, x1, y1) of the underline (`strikeOut` false) or
// strike-through line of a quadrilateral x1 y1 x2 y2 x3 y3 x4 y4.
std::array<float, 4> MarkupLine(const float (&quad)[8], bool strikeOut);

// `DrawTextMarkup`: the /QuadPoints of a Highlight (multiplied), StrikeOut or Underline, then its
// comment marker when decorations are on.
void DrawTextMarkup(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group);

// `FirstQuadRect`: (x1, y3, x2, y1) of the first quadrilateral, or zeros.
std::array<float, 4> FirstQuadRect(const store::Dictionary& annot);

// `DrawCommentMarker`: a small speech bubble on the first quadrilateral's upper-left corner, for
// markup with /Popup and /Contents.
void DrawCommentMarker(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                       const std::array<float, 4>& quad);

// `DrawLinkBorders`: the border of /Rect (reflowed layouts are not drawn here), then the client's
// progress check.
void DrawLinkBorders(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                     int32_t index);
// `DrawLinkBorder`: the border of `rect` from /BS, /Border or the default, in the /C colour
// (components clamped to 0..1).
void DrawLinkBorder(const store::Dictionary& annot, TransparencyGroup& group, const float (&rect)[4],
                    const Matrix& pageMatrix);

// `IsShapeAnnotation`: Square, Circle, Line, PolyLine, Polygon and Ink, which are drawn from their
// geometry when they have no appearance stream.
bool IsShapeAnnotation(std::string_view subtype);

// `DrawShapeAnnotation`: the appearance a viewer makes for a shape annotation without one, in page
// space: the border (/BS or /Border width and dashes) in /C, interiors (Square, Circle, Polygon and
// closed line endings) in /IC, everything at the opacity /CA. Line and PolyLine take their line
// endings from /LE; Ink strokes each /InkList path with round caps and joins. /Rect only places
// Square and Circle (inset by /RD).
void DrawShapeAnnotation(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group);

// `IsComboBoxWidget` and `DrawComboArrow`.
bool IsComboBoxWidget(const store::Dictionary& annot);
void DrawComboArrow(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group);

// `GetWidgetHighlightState`: false when the annotation is not a widget (error 2 without /Subtype).
bool GetWidgetHighlightState(const store::Dictionary& annot, bool& required, bool& editable);
// `IsButtonField`: the widget or an ancestor has /FT /Btn.
bool IsButtonField(const store::Dictionary& annot);
// `DrawFieldHighlight`: /Rect grown by 0.6875 stroked 1.375 wide in `colour` (0xRRGGBB).
void DrawFieldHighlight(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                        int32_t colour);

}  // namespace velloria::pdf::render
