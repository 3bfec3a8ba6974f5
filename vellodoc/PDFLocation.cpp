#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFLocation.h"

#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace vellodoc {

using velloria::pdf::content::ContentPoint;

namespace {

constexpr size_t kBookmarkMessageSize = 128;
constexpr std::string_view kBookmarkStart = "#pdfloc(";

// A decimal number in the bookmark grammar: leading white space and a sign allowed, digits (none
// read as 0). Answers the value, or nothing when it overflows 64 bits; `pos` moves past it.
std::optional<int64_t> readNumber(std::string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[pos++] - '0');
  }
  return negative ? -value : value;
}

// A field of the long form: a "," then a number from 0 to `max`.
bool readField(std::string_view text, size_t& pos, int64_t max, int64_t& out) {
  if (pos >= text.size() || text[pos] != ',') return false;
  ++pos;
  std::optional<int64_t> v = readNumber(text, pos);
  if (!v || *v < 0 || *v > max) return false;
  out = *v;
  return true;
}

int32_t sign(int64_t d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

}  // namespace

// --- Bookmark texts ---

std::optional<ParsedBookmark> parseBookmark(std::string_view text) {
  // The text ends at its first NUL, as the reader core's C strings do.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.substr(0, kBookmarkStart.size()) != kBookmarkStart) return std::nullopt;
  size_t pos = kBookmarkStart.size();
  while (pos < text.size() && text[pos] != ')' && text[pos] != ',') ++pos;
  if (pos >= text.size() || text[pos] != ',') return std::nullopt;
  ++pos;
  // Page indices are signed 32-bit; 2147483647 stays out, as the bookmark's readers always had it.
  constexpr int64_t kMaxField = std::numeric_limits<int32_t>::max() - 1;
  std::optional<int64_t> page = readNumber(text, pos);
  if (!page || *page < 0 || *page > kMaxField) return std::nullopt;
  ParsedBookmark result;
  result.page = static_cast<int32_t>(*page);
  if (pos < text.size() && text[pos] == ')') return result;
  int64_t a, b, c, e, f, g;
  constexpr int64_t kMaxCounter = std::numeric_limits<uint32_t>::max();
  if (!readField(text, pos, kMaxCounter, a) || !readField(text, pos, kMaxCounter, b) ||
      !readField(text, pos, kMaxCounter, c) || !readField(text, pos, 255, e) || !readField(text, pos, 1, f) ||
      !readField(text, pos, 31, g))
    return std::nullopt;
  if (*page > 99999999 || pos >= text.size() || text[pos] != ')') return std::nullopt;
  result.content = true;
  result.point.page = result.page;
  result.point.entryIndex = static_cast<uint32_t>(a);
  result.point.stringIndex = static_cast<uint32_t>(b);
  result.point.glyphIndex = static_cast<uint32_t>(c);
  result.point.charIndex = static_cast<uint8_t>(e);
  result.point.isAfter = static_cast<uint8_t>(f);
  result.point.charCount = static_cast<uint8_t>(g);
  return result;
}

size_t escapeForMessage(std::string_view text, char* out, size_t size) {
  if (size == 0) velloria::ThrowError("VelloDoc", 5, false);
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t n = 0;
  for (char ch : text) {
    if (ch == '\0' || n + 1 >= size) break;
    const auto byte = static_cast<uint8_t>(ch);
    const bool escape = byte < 0x21 || byte > 0x7E || ch == '#' || ch == '%' || ch == '&' || ch == '+' ||
                        ch == ';' || ch == '?' || ch == '@';
    if (!escape) {
      out[n++] = ch;
      continue;
    }
    if (n + 3 >= size) velloria::ThrowError("VelloDoc", 5, false);
    out[n++] = '%';
    out[n++] = kHex[byte >> 4];
    out[n++] = kHex[byte & 15];
  }
  out[n++] = '\0';
  return n;
}

// --- Locations ---

PDFLocation::PDFLocation(int32_t kind, PDFDocument* document, int32_t page)
    : kind_(kind), document_(document), page_(page) {}

PDFLocation* PDFLocation::make(int32_t kind, PDFDocument* document, int32_t page) {
  PDFLocation* made = new (std::nothrow) PDFLocation(kind, document, page);
  if (!made) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  return made;
}

PDFLocation* PDFLocation::makePage(PDFDocument* document, int32_t page) { return make(kPage, document, page); }

PDFLocation* PDFLocation::makeLink(PDFDocument* document, int32_t page, int32_t linkIndex, bool end) {
  PDFLocation* made = make(end ? kLinkEnd : kLinkStart, document, page);
  made->linkIndex_ = linkIndex;
  return made;
}

PDFLocation* PDFLocation::makeContent(PDFDocument* document, const ContentPoint& point) {
  PDFLocation* made = make(kContent, document, point.page);
  made->point_ = point;
  return made;
}

PDFLocation* PDFLocation::makeDestination(PDFDocument* document, std::shared_ptr<PDFDest> destination) {
  PDFLocation* made = make(kDestination, document, destination ? destination->page : 0);
  made->destination_ = std::move(destination);
  return made;
}

PDFLocation* PDFLocation::makeEnd(PDFDocument* document, int32_t pageCount) {
  ContentPoint end;
  end.page = pageCount - 1;
  end.entryIndex = end.stringIndex = end.glyphIndex = std::numeric_limits<uint32_t>::max();
  end.charIndex = 0;
  end.isAfter = 1;
  end.charCount = 0;
  return makeContent(document, end);
}

void PDFLocation::release() {
  try {
    delete this;
  } catch (...) {
    if (document_) document_->reportCurrentException(nullptr, "PDFLocation::release", kWarning, nullptr);
  }
}

zq::String PDFLocation::getBookmark() {
  if (!bookmark_.isNull()) return bookmark_;
  try {
    const uint32_t length = document_ ? document_->streamLength() : 0;
    char text[160];
    if (kind_ != kPage && kind_ != kLinkStart && kind_ != kLinkEnd && kind_ != kContent && kind_ != kDestination &&
        document_)
      document_->reportInternalError("PDFLocation::getBookmark", kWarning);
    if (kind_ == kContent) {
      std::snprintf(text, sizeof text, "#pdfloc(%x,%" PRId32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%u,%u,%u)",
                    length & 0xFFFFu, point_.page, point_.entryIndex, point_.stringIndex, point_.glyphIndex,
                    static_cast<unsigned>(point_.charIndex), static_cast<unsigned>(point_.isAfter),
                    static_cast<unsigned>(point_.charCount));
    } else {
      std::snprintf(text, sizeof text, "#pdfloc(%x,%" PRId32 ")", length & 0xFFFFu, page_);
    }
    bookmark_ = zq::String(text);
  } catch (...) {
    if (document_) document_->reportCurrentException(nullptr, "PDFLocation::getBookmark", kWarning, nullptr);
  }
  return bookmark_;
}

std::optional<int32_t> PDFLocation::order(const PDFLocation& o) const {
  if (page_ != o.page_) return page_ > o.page_ ? 1 : -1;
  switch (kind_) {
    case kPage:
      return o.kind_ == kPage ? 0 : -1;
    case kLinkStart:
    case kLinkEnd:
      if (o.kind_ == kPage) return 1;
      if (o.kind_ == kContent) return std::nullopt;
      if (linkIndex_ != o.linkIndex_) return sign(static_cast<int64_t>(linkIndex_) - o.linkIndex_);
      if (kind_ == o.kind_) return 0;
      return kind_ == kLinkStart ? -1 : 1;
    case kContent:
      if (o.kind_ == kPage) return 1;
      if (o.kind_ != kContent) return std::nullopt;
      if (o.point_ < point_) return 1;
      if (point_ < o.point_) return -1;
      return 0;
    case kDestination: {
      if (o.kind_ != kDestination || destination_ != o.destination_) return std::nullopt;
      if (!destination_ || destination_->type == PDFDest::kInvalid) return 0;
      if (!(*destination_ == *destination_)) return std::nullopt;
      return 0;
    }
    default:
      if (document_) document_->reportInternalError("PDFLocation::compare", kWarning);
      return std::nullopt;
  }
}

int32_t PDFLocation::compare(zqdoc::Location* other, bool* comparable) {
  if (comparable) *comparable = true;
  try {
    const auto* o = dynamic_cast<const PDFLocation*>(other);
    std::optional<int32_t> result;
    if (o && o->document_ == document_) result = order(*o);
    if (result) return *result;
  } catch (...) {
    if (document_) document_->reportCurrentException(nullptr, "PDFLocation::compare", kWarning, nullptr);
  }
  if (comparable) *comparable = false;
  return 0;
}

double PDFLocation::getPagePosition() {
  if (!document_ || !document_->ready()) return 0;
  return static_cast<double>(page_);
}

int64_t pageIndexOf(double position) {
  if (std::isnan(position)) return 0;
  const double t = std::trunc(position);
  if (t < static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (t > static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(t);
}

// --- The document's location operations ---

zqdoc::Location* PDFDocument::getBeginning() {
  if (!ready()) return nullptr;
  try {
    return PDFLocation::makePage(this, 0);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getBeginning", kWarning, nullptr);
    return nullptr;
  }
}

zqdoc::Location* PDFDocument::getEnd() {
  if (!ready()) return nullptr;
  try {
    EngineEntry entry;
    const int32_t pages = getIntPageCount();
    if (pages < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
    return PDFLocation::makeEnd(this, pages);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getEnd", kWarning, nullptr);
    return nullptr;
  }
}

zqdoc::Location* PDFDocument::getLocationFromBookmark(const zq::String& bookmark) {
  if (!ready()) return nullptr;
  try {
    std::optional<ParsedBookmark> parsed;
    if (!bookmark.isNull()) parsed = parseBookmark(bookmark.view());
    if (!parsed) {
      char escaped[kBookmarkMessageSize];
      escapeForMessage(bookmark.isNull() ? std::string_view() : bookmark.view(), escaped, sizeof escaped);
      reportMethodError(nullptr, "W_PDF_BKMK_INVALID", escaped);
      return nullptr;
    }
    if (parsed->content) return PDFLocation::makeContent(this, parsed->point);
    return PDFLocation::makePage(this, parsed->page);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getLocationFromBookmark", kWarning, nullptr);
    return nullptr;
  }
}

zqdoc::Location* PDFDocument::getLocationFromPagePosition(double position) {
  if (!ready()) return nullptr;
  try {
    const int64_t page = pageIndexOf(position);
    char detail[128];
    if (page < 0) {
      std::snprintf(detail, sizeof detail, "Negative position, %" PRId64, page);
      reportMethodError(nullptr, "W_PDF_POSITION_INVALID", detail);
      return getBeginning();
    }
    const int32_t pages = getIntPageCount();
    if (page >= pages) {
      std::snprintf(detail, sizeof detail, "Position beyond end of document, %" PRId64 ", document length %" PRId32,
                    page, pages);
      reportMethodError(nullptr, "W_PDF_POSITION_INVALID", detail);
      return getEnd();
    }
    return PDFLocation::makePage(this, static_cast<int32_t>(page));
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getLocationFromPagePosition", kWarning, nullptr);
    return nullptr;
  }
}

zqdoc::Location* PDFDocument::getPageEnd(double position) {
  if (!ready()) return nullptr;
  try {
    // The last text position of the whole page; a page without text answers its page location.
    const auto page = static_cast<int32_t>(pageIndexOf(position));
    velloria::pdf::content::ContentPoint last{};
    constexpr float kFar = 3.4028235e38f;
    if (findContentPointInBox(page, -kFar, -kFar, kFar, kFar, 1, last)) return PDFLocation::makeContent(this, last);
    return PDFLocation::makePage(this, page);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getPageEnd", kWarning, nullptr);
    return nullptr;
  }
}

}  // namespace vellodoc
