/*
 * Walks the document's text in either direction and returns it in units: words, numbers or single
 * characters, as UTF-8. A page's characters are loaded into records_, and step feeds them one at a
 * time to a ContentAccumulator until it refuses one that belongs to the next unit. The index marks
 * a gap between two records, so next and previous can be mixed freely on a page. Failures in the
 * public calls become warnings with an empty or null result.
 */
#include "vellodoc/PDFContentIterator.h"

#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFTextSearch.h"

#include <algorithm>

#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextIterate.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace textextract = velloria::pdf::textextract;

bool ContentAccumulator::isLetter(uint32_t c) {
  if (c >= 0x41 && c <= 0x7A) return true;
  if (c >= 0xC0 && c <= 0xFF) return c != 0xD7 && c != 0xF7;
  if (c >= 0x386 && c <= 0x3FF) return c != 0x387;
  return (c >= 0x400 && c <= 0x481) || (c >= 0x48A && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool ContentAccumulator::isPunctuation(uint32_t c) {
  switch (c) {
    case '!': case ',': case '.': case ':': case ';': case '?': case 0xA1: case 0xBF:
      return true;
    default:
      return false;
  }
}

// Begins a new unit under the given flags. A character held back by the previous unit is fed in
// first, after the state is reset, so it opens this unit instead of being lost.
void ContentAccumulator::start(int flags) {
  flags_ = flags;
  text_.clear();
  text_.reserve(64);
  const bool hadHeld = state_ == kHeld;
  state_ = kEmpty;
  if (hadHeld) feed(held_);
}

// Encodes the code point as UTF-8, for example U+20AC as the bytes E2 82 AC.
void ContentAccumulator::add(uint32_t c) {
  char bytes[4];
  size_t n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  // Walking backward, the whole byte sequence goes in at the front, so the bytes of a character
  // keep their order and the text still reads forward.
  if (forward_) text_.append(bytes, n);
  else text_.insert(0, bytes, n);
}

// Returns true when the character closes the unit without being part of it. With words and dropped
// spaces asked for, "ab c" goes: a opens a word, b extends it, the space completes it and is
// swallowed, c is held and returns true, leaving "ab".
bool ContentAccumulator::feed(uint32_t c) {
  // Tested before the state is looked at, so a soft hyphen inside a word does not split it.
  if ((flags_ & kUnitDropSoftHyphens) && c == 0xAD) return false;
  if ((state_ == kWord && isLetter(c)) || (state_ == kNumber && isDigit(c))) {
    add(c);
    return false;
  }
  const bool dropped =
      ((flags_ & kUnitDropSpaces) && isSpace(c)) || ((flags_ & kUnitDropPunctuation) && isPunctuation(c));
  if (state_ == kEmpty) {
    if (dropped) return false;
    add(c);
    // A character that starts neither a requested word nor a requested number is a unit by itself;
    // without kUnitWords, letters come out singly.
    state_ = (flags_ & kUnitWords) && isLetter(c) ? kWord : (flags_ & kUnitNumbers) && isDigit(c) ? kNumber : kComplete;
    return false;
  }
  // A dropped character ends the unit but is consumed. The caller learns of the end at the next
  // kept character or at the end of the page.
  if (dropped) {
    state_ = kComplete;
    return false;
  }
  held_ = c;
  state_ = kHeld;
  return true;
}

namespace {

// Collects a page's characters and inferred spaces with their positions.
class PageRecords final : public textextract::TextIterateClient {
 public:
  struct Entry {
    content::ContentPoint point;
    uint32_t codePoint;
  };
  bool AddChar(const content::ContentPoint& position, uint32_t codePoint) override {
    entries.push_back({position, codePoint});
    return false;
  }
  bool AddSpace(const content::ContentPoint& position) override {
    entries.push_back({position, 0x20});
    return false;
  }
  std::vector<Entry> entries;
};

}  // namespace

PDFContentIterator::PDFContentIterator(PDFDocument* document, const content::ContentPoint& start)
    : document_(document), start_(start), position_(start), page_(start.page) {}

// The object deletes itself, so it must have been created with new and must not be touched after
// this call.
void PDFContentIterator::release() {
  try {
    delete this;
  } catch (...) {
  }
}

// False means the client asked to stop; the old records are already gone by then. page_ changes
// once the new page has been read completely.
bool PDFContentIterator::loadPage(int32_t page) {
  records_.clear();
  if (document_->client() && !document_->client()->shouldContinue(kContentIterationOperation)) return false;
  PageRecords page_records;
  textextract::TextExtractionSettings settings = document_->textSettings();
  // Clears the callback in this local copy, leaving the client check above as the place where a
  // load is cancelled.
  settings.shouldContinue = {};
  textextract::IterateText(settings, document_->getIntPageCount(), {pageStartPoint(page), pageEndPoint(page)},
                           page_records);
  records_.reserve(page_records.entries.size());
  for (const auto& e : page_records.entries) records_.push_back({e.point, e.codePoint});
  page_ = page;
  return true;
}

zq::String PDFContentIterator::step(int flags, bool forward) {
  velloria::SharedApplicationContext();
  const int32_t pageCount = document_->getIntPageCount();
  if (pageCount < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  if (!loaded_) {
    if (page_ < 0 || page_ >= pageCount) return {};
    if (!loadPage(page_)) return {};
    loaded_ = true;
    // The first record at or after the start.
    index_ = static_cast<size_t>(
        std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return !(r.point < start_); }) -
        records_.begin());
  }
  ContentAccumulator unit(forward);
  unit.start(flags);
  auto answer = [&]() -> zq::String {
    if (unit.text().empty()) return {};
    return zq::String(unit.text().data(), unit.text().size());
  };
  // Every page is loaded at most once per call: the walk is bounded by the page count.
  for (;;) {
    // Forward reads the record after the gap, backward the one before it. Calling previous right
    // after next therefore walks back over the same characters.
    if (forward ? index_ >= records_.size() : index_ == 0) {
      // A unit never runs on from one page into the next.
      if (!unit.text().empty()) return answer();
      const int32_t nextPage = forward ? page_ + 1 : page_ - 1;
      if (nextPage < 0 || nextPage >= pageCount) return {};
      // The unit is still empty at this point, so a cancelled load loses no collected text.
      if (!loadPage(nextPage)) {
        // Cancelled: the next request reads that page again from its near end.
        loaded_ = false;
        page_ = nextPage;
        start_ = forward ? pageStartPoint(nextPage) : pageEndPoint(nextPage);
        return {};
      }
      index_ = forward ? 0 : records_.size();
      continue;
    }
    const Record& r = forward ? records_[index_++] : records_[--index_];
    if (unit.feed(r.codePoint)) {
      // The completing character starts the next unit.
      if (forward) --index_;
      else ++index_;
      return answer();
    }
    // Reached for consumed characters, dropped ones included, but not for the one that closed the
    // unit. currentLocation thus gives the last character consumed, or the start point before the
    // first.
    position_ = r.point;
  }
}

zq::String PDFContentIterator::next(int flags) {
  try {
    return step(flags, true);
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFContentIterator::next", kWarning, nullptr);
    return {};
  }
}

zq::String PDFContentIterator::previous(int flags) {
  try {
    return step(flags, false);
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFContentIterator::previous", kWarning, nullptr);
    return {};
  }
}

zqdoc::Location* PDFContentIterator::currentLocation() {
  try {
    return PDFLocation::makeContent(document_, position_);
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFContentIterator::currentLocation", kWarning, nullptr);
    return nullptr;
  }
}

}  // namespace vellodoc
