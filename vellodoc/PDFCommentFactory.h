// Makes comment objects: for an annotation already on a page, and for a new comment described by
// a property dictionary. The one place that knows which subtypes become which classes.
#pragma once

#include "vellodoc/CommentAnnotations.h"
#include "vellodoc/PDFComment.h"

#include <cstdint>
#include <memory>

namespace vellodoc {

class PDFCommentFactory {
 public:
  // The comment of an existing annotation of page `page`, or none for subtypes that are no
  // comments (links, popups, widgets, ...). Nothing in the annotation is read beyond /Subtype.
  static std::shared_ptr<zqdoc::Comment> newComment(const DocumentCellRef& cell, const AnnotationHandle& annotation,
                                                    int32_t page);
  // A new annotation and its comment from the properties (kind 31, page 16, and what the kind's
  // set-up reads), with its popup; none when the kind cannot be made here or the set-up fails.
  static std::shared_ptr<zqdoc::Comment> newComment(const DocumentCellRef& cell, vqt::Dict& properties);
};

}  // namespace vellodoc
