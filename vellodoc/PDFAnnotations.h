// Screen annotations with rendition actions and 3D annotations of the current page: the renderer
// keeps one object per annotation, newest first, with its rectangle in the page's display space,
// and offers them the pointer before anything else. Embedded content of a type the provider
// registry serves (PDF) is shown through a nested document (ExternalAnnotation); nested documents
// open no external annotations of their own, so embedding goes one level deep.
#pragma once

#include "velloria/objectstore/Dictionary.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zqdoc {
class Event;
}

namespace vellodoc {

class ExternalAnnotation;
class PDFRenderer;

// Activation modes of a rendition: 0 at once, 1 on a pointer event, 2 on a focus step.
inline constexpr int32_t kActivateAtOnce = 0;
inline constexpr int32_t kActivateOnPointer = 1;
inline constexpr int32_t kActivateOnFocus = 2;

// Play flags of a rendition: 1 and 2 play, 4 repeat, 16 hidden window.
inline constexpr int32_t kPlayDefault = 3;
inline constexpr int32_t kPlayRepeat = 7;
inline constexpr int32_t kPlayHidden = 16;

class Annotation {
 public:
  Annotation(PDFRenderer* renderer, const std::array<float, 4>& rect, int32_t page, int32_t index,
             velloria::pdf::store::Dictionary annotation);
  // Deletes the nested view.
  virtual ~Annotation();
  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;

  // 1 when (x, y), in the page's display space, lies in the rectangle (and the annotation takes
  // the pointer), else 0.
  virtual int handleEvent(double x, double y, zqdoc::Event* event) = 0;

  const std::array<float, 4>& rect() const { return rect_; }
  int32_t page() const { return page_; }
  int32_t index() const { return index_; }
  const velloria::pdf::store::Dictionary& annotation() const { return annotation_; }
  // The nested view, none when the content has no provider, is not opened yet or cannot be
  // opened here (inside a nested document).
  ExternalAnnotation* external() const { return external_.get(); }

 protected:
  bool holds(double x, double y) const;
  // Replaces the nested view with one for `stream` (the embedded bytes) of `mimeType`; none when
  // no provider serves the type or when the host document is itself nested. Engine errors of
  // reading the stream reach the caller.
  void openExternal(const velloria::pdf::store::Dictionary& stream, const std::string& mimeType, int32_t playFlags);

  PDFRenderer* renderer_;
  std::array<float, 4> rect_;
  int32_t page_;
  int32_t index_;
  velloria::pdf::store::Dictionary annotation_;
  std::unique_ptr<ExternalAnnotation> external_;
};

// A Screen annotation playing a media clip; with activation mode 0 the clip is opened at once,
// otherwise on the first matching pointer event.
class MMAnnotation final : public Annotation {
 public:
  MMAnnotation(PDFRenderer* renderer, velloria::pdf::store::Dictionary mediaClip, const std::array<float, 4>& rect,
               int32_t page, int32_t index, int32_t activationMode, int32_t playFlags,
               velloria::pdf::store::Dictionary annotation);
  int handleEvent(double x, double y, zqdoc::Event* event) override;
  // Opens the clip's embedded file (/D /EF /F) as a nested view; engine error 2 when one of those
  // is missing.
  void loadExternal();
  int32_t activationMode() const { return activationMode_; }
  int32_t playFlags() const { return playFlags_; }
  const velloria::pdf::store::Dictionary& mediaClip() const { return mediaClip_; }

 private:
  velloria::pdf::store::Dictionary mediaClip_;
  int32_t activationMode_;
  int32_t playFlags_;
};

// A 3D annotation with its /3DD stream and the MIME type of its model; its nested view is opened
// at once.
class DirectAnnotation final : public Annotation {
 public:
  DirectAnnotation(PDFRenderer* renderer, const std::array<float, 4>& rect, int32_t page, int32_t index,
                   velloria::pdf::store::Object stream, std::string mimeType,
                   velloria::pdf::store::Dictionary annotation);
  int handleEvent(double x, double y, zqdoc::Event* event) override;
  const std::string& mimeType() const { return mimeType_; }

 private:
  velloria::pdf::store::Object stream_;
  std::string mimeType_;
};

// The annotation's /Rect (normalised) in the display space of a page with rotation `rotation`
// (0, 90, 180 or 270; any other leaves it as it is) and crop box `box`; engine error 2 without a
// readable /Rect.
std::array<float, 4> rotatedAnnotationRect(int32_t rotation, const velloria::pdf::store::Dictionary& annotation,
                                           const std::array<float, 4>& box);

// The play flags of a rendition dictionary (/P and /SP with their /BE or /MH parameters).
int32_t renditionPlayFlags(const velloria::pdf::store::Dictionary& rendition);

}  // namespace vellodoc
