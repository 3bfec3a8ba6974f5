// The interactive form of a document: the walk from widget to widget behind previous and next, the
// field being edited, counts and names, the required-field check, XFA packets, lookups through the
// field tree, the field hit test, the field highlights and the temporary appearance of a field.
//
// Nothing is cached: every operation reads the pages' /Annots or the field tree again and makes new
// field objects. The virtual operations report errors through the document and never throw; the
// others let engine errors reach their caller unless they say otherwise.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "vellodoc/FieldInterface.h"
#include "vellodoc/PageReadings.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vellodoc {

class ListedParents;
class PDFDocument;
class PDFField;

// A field highlight: a page-space rectangle, its colour (0xRRGGBB) and whether it is filled.
struct FieldOverlayItem {
  float rect[4];
  uint32_t color;
  bool fill;
  float lineWidth = 1.0f;
  float miterLimit = 10.0f;
};

class PDFFieldManager final : public zqdoc::FieldManager {
 public:
  // The most levels the lookups through the field tree descend.
  static constexpr int kMaxTreeDepth = 64;
  // The most XFA packet bytes getXFAStream returns.
  static constexpr size_t kMaxXFABytes = size_t{64} << 20;
  // Colours of which nothing is drawn.
  static constexpr int32_t kNoColor = static_cast<int32_t>(0x80000000u);

  explicit PDFFieldManager(PDFDocument* document);
  ~PDFFieldManager() override;

  // --- zqdoc::FieldManager ---
  std::shared_ptr<zqdoc::Field> previousField(zq::String& fieldType) override;
  bool hasPreviousField() override;
  std::shared_ptr<zqdoc::Field> nextField(zq::String& fieldType) override;
  bool hasNextField() override;
  void getFieldList(const vqt::String& keyPath, std::vector<std::shared_ptr<zqdoc::Field>>& fields,
                    bool includeNonTerminal) override;
  void setCurrentField(int pageIndex, std::shared_ptr<zqdoc::Field> field) override;
  void resetCurrentField(std::shared_ptr<zqdoc::Field> field) override;
  std::shared_ptr<zqdoc::Field> findRequiredFieldViolation(zq::String& fieldType, int& pageIndex) override;
  std::shared_ptr<zqdoc::Field> getFieldByName(const zq::String& name, bool* isWidget) override;
  void getFieldNames(std::shared_ptr<zqdoc::Field> field, const zq::String& prefix,
                     std::vector<zq::String>& names) override;
  std::vector<uint8_t> getXFAStream(const zq::String& packet) override;
  bool setXFAStream(const zq::String& packet, const std::vector<uint8_t>& bytes) override;
  int getNumberOfFields() override;
  zq::String getNthFieldName(int index) override;
  void setFieldHighlightColors(int32_t fill, int32_t requiredFill, int32_t border, int32_t requiredBorder,
                               int32_t violatorFill) override;

  // --- Engine errors reach the caller ---
  std::shared_ptr<PDFField> getCurrentField() const { return currentField_; }
  // The page's /Annots; empty when the page has none.
  velloria::pdf::store::Optional<velloria::pdf::store::Array> getPageAnnots(int32_t pageIndex);
  // Calls `visit` with every typed widget field in document order until it answers false.
  void forEachWidgetField(const std::function<bool(PDFField& field)>& visit);
  // The packet stream of the form's /XFA array named `packet`; null when there is none.
  velloria::pdf::store::Object findXFAPacket(std::string_view packet);
  // A field object for the dictionary; empty for an empty handle, or for an untyped field unless
  // `allowUntyped`.
  std::shared_ptr<PDFField> makeFieldForDictionary(
      const velloria::pdf::store::Optional<velloria::pdf::store::Dictionary>& dictionary, bool allowUntyped);
  // The field whose /Kids lists `kid` when `kid` has no /Parent and no /T of its own (see
  // ListedParents); a null handle when none. The links come from one walk of the field tree, made
  // on first use and kept while the document's store is the same.
  velloria::pdf::store::Object listedParentOf(const velloria::pdf::store::Object& kid);
  // The index of the page whose /Annots holds the widget dictionary; -1 when none does.
  int32_t getPageIndexOfWidget(const velloria::pdf::store::Dictionary& dictionary);
  // The widget under the page-space point: exact hits first in /Annots order, then widgets
  // enlarged to `tolerance` by the nearest centre. None in an XFA form.
  std::shared_ptr<zqdoc::Field> hitTestField(int32_t pageIndex, float x, float y, double tolerance,
                                             zq::String* fieldType);

  // --- Highlights and appearance overrides ---
  void getFieldHighlights(std::vector<FieldOverlayItem>& items, int32_t pageIndex);
  bool hasFieldHighlightInRect(int32_t pageIndex, double x0, double y0, double x1, double y1);
  int32_t getFieldBorderColor() const { return colors_[2]; }
  int32_t getRequiredFieldBorderColor() const { return colors_[3]; }
  int addValidationViolator(const velloria::pdf::store::Object& widget);
  int removeValidationViolator(const velloria::pdf::store::Object& widget);
  bool isValidationViolator(const velloria::pdf::store::Object& widget) const;
  void setTemporaryAppearance(std::shared_ptr<PDFField> field, const velloria::pdf::store::Object* stream);
  void resetTemporaryAppearance(const std::shared_ptr<PDFField>& field);
  std::optional<velloria::pdf::store::Object> getTemporaryAppearance(const velloria::pdf::store::Object& annotation);
  void markWidgetAppearanceWritten(std::pair<int32_t, int32_t> reference) { written_.insert(reference); }
  bool isWidgetAppearanceWritten(std::pair<int32_t, int32_t> reference) const { return written_.count(reference) != 0; }

  // The highlights of a page (none when they cannot be read).
  std::vector<FieldOverlayItem> overlayItems(int32_t page);
  // Whether a highlight of the page meets the page-space rectangle.
  bool overlayMeets(int32_t page, const float (&rect)[4]);
  PDFDocument* document() const { return document_; }

 private:
  // The walk's position: a page, its /Annots and the entry index (end = the array's length).
  struct Cursor {
    int32_t page = -1;
    velloria::pdf::store::Optional<velloria::pdf::store::Array> annots;
    size_t first = 0;
    size_t current = 0;
    size_t end = 0;
  };
  void loadPage(Cursor& cursor, int32_t page);
  // The walks work on a copy and commit it only when asked; null when no page holds a widget.
  std::shared_ptr<PDFField> findNextWidget(bool commit, bool& wrapped);
  std::shared_ptr<PDFField> findPreviousWidget(bool commit, bool& wrapped);
  std::shared_ptr<PDFField> takeWidget(Cursor& walk, bool commit);
  // One step of the walk (forward or back), committed; failures are reported under `method`.
  std::shared_ptr<zqdoc::Field> stepField(bool forward, zq::String& fieldType, const char* method);
  // Whether a step would find a widget before wrapping, without moving.
  bool hasFieldAhead(bool forward, const char* method);
  bool isWidgetEntry(const velloria::pdf::store::Object& entry);
  void reportError(const char* method);
  // Collects the fields below `array`. `path` holds the dictionaries above (for the depth limit),
  // `seen` every dictionary the walk has met: each is visited once, so trees whose nodes share
  // children cannot make the walk exponential.
  void collectFields(const velloria::pdf::store::Array& array, std::vector<std::shared_ptr<zqdoc::Field>>& fields,
                     bool includeNonTerminal, std::vector<const void*>& path, std::set<const void*>& seen);
  bool isEligible(PDFField& field);
  // The page-space rectangles of a page's highlighted widgets as the highlight test reads them.
  using HighlightReading = std::vector<velloria::pdf::store::Rect>;
  HighlightReading readHighlights(int32_t pageIndex);
  PageReadings<HighlightReading> highlightReadings_;

  PDFDocument* document_;
  Cursor cursor_;
  std::shared_ptr<PDFField> currentField_;
  std::set<std::pair<int32_t, int32_t>> written_;
  std::shared_ptr<PDFField> temporaryField_;
  std::optional<velloria::pdf::store::Object> temporaryStream_;
  int32_t colors_[5] = {kNoColor, kNoColor, kNoColor, kNoColor, kNoColor};
  std::vector<velloria::pdf::store::Object> violators_;
  // The links of listedParentOf and the store they were read from.
  std::unique_ptr<ListedParents> listedParents_;
  const void* listedParentsStore_ = nullptr;
};

}  // namespace vellodoc
