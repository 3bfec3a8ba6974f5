// The comment object of one annotation: the property dictionary read from and written into the
// annotation dictionary, and the accessors every kind of comment shares. Every accessor catches
// engine errors, reports them through the document under its own name and returns, leaving the
// annotation as far as it had been written.
#pragma once

#include "vellodoc/CommentAnnotations.h"
#include "vellodoc/CommentInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vqt {
class Value;
}

namespace vellodoc {

class PDFDocument;

// The cell through which comments reach their document: the manager clears it when the document
// goes, so that a comment kept longer touches nothing.
struct DocumentCell {
  PDFDocument* document = nullptr;
};
using DocumentCellRef = std::shared_ptr<DocumentCell>;

class PDFComment : public zqdoc::Comment {
 public:
  PDFComment(DocumentCellRef cell, AnnotationHandle annotation, int32_t page)
      : annotation_(std::move(annotation)), cell_(std::move(cell)), page_(page) {}
  ~PDFComment() override = default;

  // --- zqdoc::Comment ---
  int getSubtype() override;
  void getProperty(vqt::Dict& properties, int id) override;
  void setProperty(vqt::Dict& properties, int id, int regenerate) override;
  zq::String exportDataToTempFile(const zq::String&, const zq::String&, int) override { return {}; }
  bool hitTest(zq::DocPoint point, double zoom) override;
  void setRect(vqt::Dict& properties, int create) override;
  void setProperties(vqt::Dict& properties) override;

  const AnnotationHandle& annotation() const { return annotation_; }
  const velloria::pdf::store::Dictionary& dictionary() const { return annotation_.dictionary; }
  velloria::pdf::store::Dictionary& dictionary() { return annotation_.dictionary; }
  int32_t page() const { return page_; }
  // The document, or none once it is gone.
  PDFDocument* document() const { return cell_ ? cell_->document : nullptr; }
  const DocumentCellRef& cell() const { return cell_; }

  // --- Rectangle ---
  // /Rect normalised; the zero rectangle on failure.
  velloria::pdf::store::Rect getRect();
  void getRect(vqt::Dict& properties);
  // Writes the rectangle normalised into /Rect (made when absent and `create` is 1).
  void setRect(const velloria::pdf::store::Rect& rect, int create);
  // For a NoRotate comment on a rotated page, the rectangle as the page stores it.
  velloria::pdf::store::Rect unrotateRect(const velloria::pdf::store::Rect& rect);
  // The page's inherited /Rotate reduced to 0 to 359 (0 without a page).
  int32_t pageRotation();

  // --- Colour, opacity, stroke width ---
  void getColor(vqt::Dict& properties);
  void setColor(vqt::Dict& properties, int create);
  void getOpacity(vqt::Dict& properties);
  void setOpacity(vqt::Dict& properties);
  void getStrokeWidth(vqt::Dict& properties);
  void setStrokeWidth(vqt::Dict& properties, int create);

  // --- Text, flags, intent ---
  void getContents(vqt::Dict& properties);
  void setContents(vqt::Dict& properties);
  void getTitle(vqt::Dict& properties);
  void setTitle(vqt::Dict& properties);
  void getFlags(vqt::Dict& properties);
  void setFlags(vqt::Dict& properties);
  void getIntent(vqt::Dict& properties);
  void setIntent(vqt::Dict& properties);

  // --- Dates ---
  void getModDate(vqt::Dict& properties);
  void getCreationDate(vqt::Dict& properties);
  void getModDateValue(vqt::Dict& properties);
  void setModDate(vqt::Dict& properties);
  void setCreationDate(vqt::Dict& properties);

  // --- Entries ---
  std::string getString(std::string_view key, const std::string& fallback);
  void setString(std::string_view key, const std::string& text);
  int32_t getInt(std::string_view key, int32_t fallback);
  void setInt(std::string_view key, int32_t value);
  std::string getName(std::string_view key);
  void setName(std::string_view key, std::string_view text);
  bool getDate(std::string_view key, int64_t& milliseconds);

  // --- Replies ---
  // A plain reply: /IRT a reference, no /State, /RT absent or /R.
  bool isCommentSimpleReply();
  // The comment the manager holds for this comment's /IRT on the same page, or none.
  std::shared_ptr<zqdoc::Comment> getInReplyTo();

 protected:
  // Reports the exception in flight under `method` with `severity`.
  void reportCurrent(const char* method, int severity);

  AnnotationHandle annotation_;
  DocumentCellRef cell_;
  int32_t page_;
};

// The rectangle `rect` of `comment` as it stands on the page shown at `zoom`: a NoZoom comment keeps
// its size on screen (above zoom 1 its page-space size shrinks about its upper-left corner), and a
// NoRotate comment stays upright on a turned page (the page's rotation undone about the upper-left
// corner). Engine errors reach the caller.
velloria::pdf::store::Rect getCommentRectInPageSpace(const velloria::pdf::store::Rect& rect, PDFComment& comment,
                                                     float zoom);

// --- Conversions shared by the comment objects ---

// UTF-8 text as a PDF text string: the bytes as they are when all are ASCII, else FE FF and UTF-16BE.
std::vector<uint8_t> toPDFTextString(std::string_view utf8);
// A PDF date ("D:" optional, then YYYY[MM[DD[HH[mm[SS]]]]] and a zone Z, +hh'mm' or -hh'mm') as a
// date value's milliseconds in universal time; false when no four-digit year starts it.
bool readPDFDate(std::string_view text, int64_t& milliseconds);
// "D:YYYYMMDDHHmmSSZ00'00" of a date value's milliseconds.
std::string formatCommentDate(int64_t milliseconds);
// A property number: an immediate float, a small integer or a boxed double or 64-bit integer;
// false for anything else.
bool propertyNumber(const vqt::Value& value, float& number);

}  // namespace vellodoc
