// Which annotations a page shows and which of them meet an area: the tests painting and the
// overlay drawing share.
#pragma once

#include "velloria/objectstore/Dictionary.h"

namespace vellodoc {

// False for an annotation flagged Invisible, Hidden or NoView and for a reply (/IRT without /RT,
// or /RT /R). With /AP: a stream /N draws; a dictionary /N draws unless /AS names none of its
// entries; no /N draws nothing. Without /AP only Highlight, StrikeOut, Underline and Text draw.
bool isAnnotationDrawable(const velloria::pdf::store::Dictionary& annotation);

// Whether the annotation's /Rect overlaps the page-space rectangle {x0, y0, x1, y1} with positive
// area (an empty rectangle on either side meets nothing) and the annotation draws.
bool annotationOverlaps(const velloria::pdf::store::Dictionary& annotation, const float (&rect)[4]);

}  // namespace vellodoc
