// Locations of a PDF document: a page, a link's start or end, a position in a page's text, or the
// target of an outline item or link; their order, and the "#pdfloc(...)" bookmark texts the reader
// core stores for them.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "vellodoc/PDFDest.h"
#include "velloria/content/ContentPoint.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vellodoc {

class PDFDocument;

class PDFLocation final : public zqdoc::Location {
 public:
  enum Kind : int32_t { kPage = 0, kLinkStart = 1, kLinkEnd = 2, kContent = 3, kDestination = 4 };

  // New locations; memory that cannot be had is the engine's out-of-memory error.
  static PDFLocation* makePage(PDFDocument* document, int32_t page);
  static PDFLocation* makeLink(PDFDocument* document, int32_t page, int32_t linkIndex, bool end);
  static PDFLocation* makeContent(PDFDocument* document, const velloria::pdf::content::ContentPoint& point);
  static PDFLocation* makeDestination(PDFDocument* document, std::shared_ptr<PDFDest> destination);
  // The end of a document of `pageCount` pages: after every text position of its last page.
  static PDFLocation* makeEnd(PDFDocument* document, int32_t pageCount);

  // --- zqdoc::Location ---
  void release() override;
  zq::String getBookmark() override;
  int32_t compare(zqdoc::Location* other, bool* comparable) override;
  double getPagePosition() override;

  int32_t kind() const { return kind_; }
  int32_t page() const { return page_; }
  int32_t linkIndex() const { return linkIndex_; }
  const velloria::pdf::content::ContentPoint& contentPoint() const { return point_; }
  const std::shared_ptr<PDFDest>& destination() const { return destination_; }
  PDFDocument* document() const { return document_; }

 private:
  PDFLocation(int32_t kind, PDFDocument* document, int32_t page);
  ~PDFLocation() override = default;
  static PDFLocation* make(int32_t kind, PDFDocument* document, int32_t page);
  // -1, 0 or 1, or nothing when the two cannot be ordered.
  std::optional<int32_t> order(const PDFLocation& other) const;

  int32_t kind_;
  PDFDocument* document_;
  int32_t page_;
  int32_t linkIndex_ = -1;
  velloria::pdf::content::ContentPoint point_{};
  zq::String bookmark_;
  std::shared_ptr<PDFDest> destination_;
};

// What a bookmark text names: a page (short form) or a text position (long form).
struct ParsedBookmark {
  bool content = false;
  int32_t page = 0;
  velloria::pdf::content::ContentPoint point{};
};

// Reads "#pdfloc(H,P)" or "#pdfloc(H,P,A,B,C,E,F,G)" (anything after the ")" ignored); nothing
// for any other text. The counters A, B and C may be as large as 4294967295, as the end of a
// document writes them.
std::optional<ParsedBookmark> parseBookmark(std::string_view text);

// The bookmark text with the bytes that would disturb a message (controls, space, bytes above
// 0x7E and # % & + ; ? @) written as %XX, into `out` of `size` bytes, NUL-terminated; answers the
// bytes written including the NUL. An escape that would start in the last three places is the
// engine error of the "VelloDoc" domain, code 5.
size_t escapeForMessage(std::string_view text, char* out, size_t size);

// The page index of a page position: truncated toward zero, clamped into 32 bits (NaN gives 0).
int64_t pageIndexOf(double position);

}  // namespace vellodoc
