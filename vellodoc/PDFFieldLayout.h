// Field appearance layouts: the short-lived writers of one widget's normal appearance stream
// (/AP /N) for text fields, combo boxes, list boxes and push buttons. A field object asks the factory for a
// layout, runs one operation on it and destroys it. The base class reads the widget's geometry
// (border width, rotation, content and image rectangles), writes the form XObject entries and
// commits the content into the widget's stream.
#pragma once

#include "vellodoc/AppearanceWriter.h"
#include "vellodoc/FieldInterface.h"
#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zqdoc {
class BitmapAppearanceGenerator;
}

namespace vellodoc {

class PDFDocument;
class PDFField;

class PDFFieldLayout {
 public:
  explicit PDFFieldLayout(std::shared_ptr<PDFField> field);
  virtual ~PDFFieldLayout();
  PDFFieldLayout(const PDFFieldLayout&) = delete;
  PDFFieldLayout& operator=(const PDFFieldLayout&) = delete;

  // Builds and stores the appearance: 0 failure, 1 text (or nothing) drawn, 2 a bitmap drawn.
  virtual int generateAppearance() = 0;
  // Copies into the writer what the layout keeps of the widget's current appearance.
  virtual void readExistingAppearance() = 0;
  // The entries of the stream dictionary at `streamKey`; the base writes the form XObject entries
  // when the stream is new.
  virtual void writeAppearanceDictionary(const std::string& streamKey);

  // "BS" "W", else element 2 of "Border", else 1 (own entries only); with `always` false, 0 when
  // the widget has no border colour ("MK" "BC" missing or empty).
  float getBorderWidth(bool always);
  // "MK" "R" brought to 0, 90, 180 or 270.
  int getRotation();
  // The widget has no own "FT" and inherits a name.
  bool isFieldTypeInherited();
  // Stores the writer's content as the data of the widget's normal appearance stream.
  void commitAppearance();
  // Makes "AP" and "AP" "N" (a new stream object the first time this widget is written while the
  // document is open) and writes the stream dictionary; the stream's key path, or empty on failure.
  std::string prepareAppearanceStream(const std::string& prefix);
  bool needsNewAppearanceStream();

  float borderWidth() const { return borderWidth_; }
  int rotation() const { return rotation_; }
  float boxWidth() const { return width_; }
  float boxHeight() const { return height_; }
  const velloria::pdf::store::Rect& contentRect() const { return contentRect_; }
  const velloria::pdf::store::Rect& imageRect() const { return imageRect_; }
  int32_t fieldFlags() const { return fieldFlags_; }
  bool newStream() const { return newStream_; }
  AppearanceWriter& writer() { return writer_; }

 protected:
  PDFField& field() { return *field_; }
  // Reports the exception being handled under `method` through the field's document.
  void reportCurrent(const char* method, int severity);

  std::shared_ptr<PDFField> field_;
  AppearanceWriter writer_;
  float borderWidth_ = 1;
  int rotation_ = 0;
  float width_ = 0, height_ = 0;
  velloria::pdf::store::Rect contentRect_{};
  velloria::pdf::store::Rect imageRect_{};
  int32_t fieldFlags_ = 0;
  bool newStream_ = true;
};

class PDFFieldLayoutFactory {
 public:
  // A text-based layout for text fields and combo boxes, the list box layout (with `value` as the
  // selection) for list boxes, the caption layout for push buttons (`value` unused); none for
  // other kinds. Engine errors are reported through `document`.
  static std::unique_ptr<PDFFieldLayout> create(PDFDocument* document, std::shared_ptr<PDFField> field,
                                                const zq::String& value,
                                                zqdoc::BitmapAppearanceGenerator* generator);
};

}  // namespace vellodoc
