/*
 * Plays a page's display list, then the appearances of its annotations, and turns text-show
 * entries into nested run, string, glyph and character callbacks. An entry passes through ShowRun,
 * which lays out its glyphs and moves the text matrix on, then ReportString, ReportGlyph and
 * Normalise, which split the bytes into codes and fold them to characters. The shared position_ is
 * stepped after each string, glyph and character, so a callback sees the address of the item it is
 * given. A stop signal thrown by a callback unwinds through these levels, closing the run on the
 * way, and ends in RunTextConsumer.
 */
#include "velloria/pdf/textextract/TextDLConsumer.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "velloria/content/DLEntry.h"
#include "velloria/content/ExtGState.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/pdf/render/RenderText.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::textextract {

void ThrowTextStopSignal() { throw velloria::error{kTextExtractDomain, 0, false, nullptr}; }

bool IsTextStopSignal(const velloria::error& e) { return e.Is(kTextExtractDomain, 0); }

namespace {

// Clears the parts of the position below the string.
void ClearBelowString(content::ContentPoint& p) {
  p.glyphIndex = 0;
  p.charIndex = 0;
  p.isAfter = 0;
  p.charCount = 0;
}

// Numbers in a text array move the text and hold no characters, so ShowRun passes over them
// without counting a string.
bool IsNumber(const content::TextArrayItem* item) {
  return item->tag == store::kRealTag || item->tag == store::kIntegerTag;
}

}  // namespace

TextDLConsumer::TextDLConsumer(store::Store* store, const render::GStateConsumerContext& context,
                               content::ContentRecord* record, render::DocumentCaches* caches, int32_t pageIndex,
                               const FoldSwitches& switches, const float* pageBox)
    : render::GStateConsumer(store, context, record, caches), switches_(switches) {
  position_.page = pageIndex;
  if (pageBox) {
    // Copied as given, without ordering the corners: with x0 above x1 or y0 above y1, RunVisible
    // would find no run on the page.
    std::copy(pageBox, pageBox + 4, pageBox_);
  } else if (store) {
    // A page whose boxes cannot be read keeps the default letter-size box: its text still counts.
    try {
      const store::Rect r = document::GetPageBoxes(document::GetPageDictionary(*store, pageIndex)).rect;
      // A rectangle may name its corners in either order; RunVisible needs the lower values first.
      pageBox_[0] = std::min(r.x0, r.x1), pageBox_[1] = std::min(r.y0, r.y1);
      pageBox_[2] = std::max(r.x0, r.x1), pageBox_[3] = std::max(r.y0, r.y1);
    } catch (const velloria::error& e) {
      // Running out of memory or stack is not a matter of this page's boxes, so those two errors
      // still reach the caller.
      if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
    }
  }
}

void TextDLConsumer::RunTextConsumer(document::PageDisplayList& list) {
  try {
    // Annotations start from the state the content started from, whatever the content left set.
    const render::RenderGState fresh = state();
    // Content and annotations share one try block, so a stop signal raised in the content also
    // skips the annotations.
    ConsumeContent(list);
    if (annotationAppearances_) PlayAnnotationAppearances(fresh);
  } catch (const velloria::error& e) {
    if (!IsTextStopSignal(e)) throw;
  }
}

void TextDLConsumer::PlayAnnotationAppearances(const render::RenderGState& fresh) {
  if (!store_ || !caches_) return;
  // Errors that may cost just one annotation its text. The stop signal is excluded because
  // swallowing it here would let the walk run on after a callback had ended it.
  auto skippable = [](const velloria::error& e) {
    return !IsTextStopSignal(e) && e.code != kVellorRuntimeOutOfMemoryErr && e.code != kVellorRuntimeStackLimitErr;
  };
  store::Object annots;
  try {
    annots = document::GetPageDictionary(*store_, position_.page).Get("Annots");
  } catch (const velloria::error& e) {
    if (!skippable(e)) throw;
    return;
  }
  if (!annots.IsArray()) return;
  const store::Array array = annots.AsArray();
  for (store::ArrayCursor cursor(array); !cursor.AtEnd(); cursor.Next()) {
    // A damaged annotation costs only its own text.
    try {
      const store::Object element = cursor.Get();
      if (element.IsDictionary()) PlayAnnotationAppearance(element.AsDictionary(), fresh);
    } catch (const velloria::error& e) {
      if (!skippable(e)) throw;
    }
  }
}

// Plays one appearance as nested content. The early returns come before BeginAnnotationAppearance,
// so an annotation that is hidden, has no appearance or cannot be placed makes no callback.
void TextDLConsumer::PlayAnnotationAppearance(const store::Dictionary& annot, const render::RenderGState& fresh) {
  if (!render::IsAnnotationVisible(annot)) return;
  const std::optional<store::Dictionary> appearance = render::SelectNormalAppearance(annot);
  if (!appearance) return;
  // Text is placed in page space: the annotation space has no scale or rotation of its own.
  render::Matrix placement;
  float box[4];
  if (!render::PlaceAppearance(annot, *appearance, render::Matrix{}, render::Matrix{}, placement, box)) return;
  if (!ObjectVisible(annot)) return;
  if (!nesting_.Enter(*appearance)) return;
  // Declared after Enter has succeeded, so that Leave undoes just an entry that was made, also
  // when a stop signal or an error unwinds through here.
  struct Leave {
    content::FormNesting& n;
    ~Leave() { n.Leave(); }
  } leave{nesting_};
  // The cloned state below points at this list's record, so the list must stay in scope until
  // WithState returns.
  document::PageDisplayListRef list = caches_->GetFormDisplayList(*appearance);
  BeginAnnotationAppearance();
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // Each appearance works on its own copy, so a font or matrix it sets does not reach the next
  // one.
  render::RenderGState& clone = *heap.New<render::RenderGState>(fresh);
  clone.contentRecord = &list->record();
  clone.resources = list->record().Resources();
  clone.ConcatMatrix(placement);
  // Both matrices still hold what earlier text left in them; without the reset that offset would
  // carry into the appearance.
  textMatrix() = render::Matrix{};
  textLineMatrix() = render::Matrix{};
  WithState(clone, [&] { PlayNestedDisplayListWithPainter(*list, {}, box); });
}

int32_t TextDLConsumer::SetFromExtGState(const content::ExtGStateSettings& settings) {
  // Only the font of an ExtGState matters to text; the rest is painting.
  if (settings.hasFont) render::SetFontFromExtGState(*this, settings);
  return 0;
}

int32_t TextDLConsumer::SetFont(float size, const char* name) {
  render::SetFontFromResources(*this, size, name);
  return 0;
}

// Passes the bytes and no items, which selects the single-string branch of ShowRun. The lambda is
// the one step that differs between the two show operations.
int32_t TextDLConsumer::ShowText(const uint8_t* bytes, size_t length, content::TextBounds& bounds) {
  ShowRun([&](render::GlyphGeometryInfo& run, render::Matrix& tm) { run.AddString(bytes, length, tm); }, bytes,
          length, nullptr, 0, &bounds);
  return 0;
}

// Passes items and no bytes, which selects the array branch of ShowRun. The bounds argument is
// left untouched: ShowRun gets null for it and records no end position.
int32_t TextDLConsumer::ShowTextArray(content::TextArrayItem* const* items, size_t count, content::TextBounds&) {
  ShowRun(
      [&](render::GlyphGeometryInfo& run, render::Matrix& tm) {
        float end[2];
        run.AddTextArray(items, count, tm, end);
      },
      nullptr, 0, items, count, nullptr);
  return 0;
}

bool TextDLConsumer::RunVisible(render::GlyphGeometryInfo& run) const {
  float b[4];
  run.ComputeBounds(b);
  // Written as negated comparisons so that a NaN bound is rejected along with an inverted box.
  if (!(b[0] <= b[2]) || !(b[1] <= b[3])) return false;
  const render::Matrix& m = run.runMatrix();
  // All four corners are mapped because the matrix may rotate. Turned by 45 degrees, the box 0,0
  // to 10,10 spans about -7.07 to 7.07 in x, while its corners 0,0 and 10,10 alone would both land
  // on x = 0.
  float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
  const float xs[2] = {b[0], b[2]}, ys[2] = {b[1], b[3]};
  for (float x : xs) {
    for (float y : ys) {
      float o[2];
      render::MapPoint(m, x, y, o[0], o[1]);
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], o[k]), hi[k] = std::max(hi[k], o[k]);
    }
  }
  // The overlap of run and page. On a page 0 to 612 wide, a run from 600 to 630 leaves 600 to 612
  // and is visible; one from 620 to 650 gives 620 to 612, which is empty.
  const float x0 = std::max(lo[0], pageBox_[0]), x1 = std::min(hi[0], pageBox_[2]);
  const float y0 = std::max(lo[1], pageBox_[1]), y1 = std::min(hi[1], pageBox_[3]);
  // A run of zero-width glyphs (combining marks shown on their own) has an empty box on the page:
  // it counts as on the page, like any run whose box meets it.
  return x0 <= x1 && y0 <= y1;
}

// Lays out one show entry and reports its strings, starting at position_.stringIndex so that a
// restarted walk can resume inside an entry. Callers give either `single` or `items`; a null
// `items` means the single string.
template <class AddGlyphs>
void TextDLConsumer::ShowRun(AddGlyphs&& add, const uint8_t* single, size_t singleLength,
                             content::TextArrayItem* const* items, size_t count, content::TextBounds* bounds) {
  render::RenderGState& st = state();
  // Text shown before any font is set is left out, as the renderer leaves it out; the rest of the
  // page still gives its text.
  if (!st.font) return;
  const std::shared_ptr<text::PDFFont> font = st.font;
  render::TextLayoutState layout;
  layout.font = font;
  layout.fontSize = st.fontSize;
  layout.horizontalScaling = st.horizontalScaling;
  layout.charSpacing = st.charSpacing;
  layout.wordSpacing = st.wordSpacing;
  layout.rise = st.textRise;
  layout.advancesOnly = true;
  // With placements, the run is placed by the placement the cursor is at.
  const render::PlacedContentRange* placed = CursorPlacement();
  const render::Matrix runMatrix = placed ? PlacedDeviceMatrix(*placed) : st.deviceMatrix;
  render::GlyphGeometryInfo run(layout, runMatrix, textMatrix());
  // Must come before the returns below: adding the glyphs also advances the text matrix, and later
  // text starts from there even when this run reports nothing.
  add(run, textMatrix());
  if (bounds) render::RecordTextEndPosition(*bounds, textMatrix());
  if (!font->text_valid() || run.glyphs().empty()) return;
  // The document's map cache; a consumer without document caches builds the map for this run.
  std::shared_ptr<const text::CharCodeMap> map;
  if (caches()) {
    if (mapFont_ != font) {
      fontMap_ = font->GetToUnicodeMap(caches()->toUnicodeMaps());
      mapFont_ = font;
    }
    map = fontMap_;
  } else {
    text::ToUnicodeMapCache runMaps;
    // The map is held through its own shared pointer, so it outlives the temporary cache it came
    // from.
    map = font->GetToUnicodeMap(runMaps);
  }
  // Kind 0 covers both a missing map and one without mapped values; the run is still reported,
  // with character codes standing in where no Unicode text is found.
  const int32_t kind = map && map->HasMappedValues() ? 1 : 0;
  const bool visible = RunVisible(run);

  currentRun_ = &run;
  // currentRun_ points at a local object, so it is cleared on every way out of this function.
  // EndTextRun is called before that and can still read the run.
  struct Clear {
    render::GlyphGeometryInfo*& run;
    ~Clear() { run = nullptr; }
  } clear{currentRun_};
  bool report;
  try {
    // Inside the try block, so EndTextRun also follows a BeginTextRun that throws. A false result
    // skips the strings but still ends the run.
    report = BeginTextRun(kind, visible);
    if (report) {
      const std::vector<int32_t>& starts = run.stringStarts();
      const size_t glyphTotal = run.glyphs().size();
      // Glyphs of string j, from the index at which each string's glyphs start. With starts 0, 3,
      // 3 and 5 glyphs in all, the strings have 3, 0 and 2 glyphs.
      auto glyphsOf = [&](size_t j) -> size_t {
        if (j >= starts.size()) return 0;
        const size_t first = static_cast<size_t>(starts[j]);
        const size_t next = j + 1 < starts.size() ? static_cast<size_t>(starts[j + 1]) : glyphTotal;
        return next > first ? next - first : 0;
      };
      if (!items) {
        // A lone string has index 0, so a position already past it has nothing left to report.
        if (position_.stringIndex == 0)
          ReportString(single, single + singleLength, glyphsOf(0), map.get(), true, !visible);
      } else {
        // The index of the last string element, so that the last string knows it is last.
        size_t lastString = count;
        // Searches backwards because numbers may follow the last string: in [(A) -50 (B) 20] it
        // stops at item 2. Without any string the value stays `count`, which no item index equals.
        for (size_t i = count; i-- > 0;) {
          if (items[i] && items[i]->tag == store::kStringTag) {
            lastString = i;
            break;
          }
        }
        // Counts strings, not items, to match position_.stringIndex: in [(A) -50 (B)] the string B
        // is number 1. ReportString steps the position, so the two stay level once the starting
        // string is reached.
        uint32_t j = 0;
        for (size_t i = 0; i < count; ++i) {
          const content::TextArrayItem* item = items[i];
          if (!item) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "bad text array element");
          if (IsNumber(item)) continue;
          if (item->tag != store::kStringTag) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "bad text array element");
          // Strings before the position were reported before a restart.
          if (j == position_.stringIndex)
            ReportString(item->bytes, item->bytes + item->length, glyphsOf(j), map.get(), i == lastString, !visible);
          ++j;
        }
      }
    }
  } catch (...) {
    EndTextRun();
    throw;
  }
  EndTextRun();
}

void TextDLConsumer::ReportString(const uint8_t* first, const uint8_t* end, size_t glyphCount,
                                  const text::CharCodeMap* map, bool isLastString, bool invisible) {
  if (BeginString(first, end, *currentRun_, map, isLastString, invisible)) {
    const uint8_t* cursor = first;
    try {
      // Stops at the glyph count or the end of the bytes, whichever comes first, so NextCode is
      // not called with an empty remainder.
      for (size_t i = 1; i <= glyphCount && cursor < end; ++i) ReportGlyph(cursor, end, map, isLastString && i == glyphCount);
    } catch (const velloria::error& e) {
      // Just the stop signal ends the string as aborted; other errors pass straight up to ShowRun.
      // Either way the position is not stepped, so it still addresses the place reached.
      if (IsTextStopSignal(e)) EndString(true);
      throw;
    }
  }
  EndString(false);
  // Stepped after EndString, which must still see this string's index, and also when BeginString
  // declined the glyphs.
  ++position_.stringIndex;
  ClearBelowString(position_);
}

// Decodes one code and reports its characters. The cursor moves on before BeginGlyph is asked, so
// a declined glyph still uses up its bytes and the next one starts in the right place.
void TextDLConsumer::ReportGlyph(const uint8_t*& cursor, const uint8_t* end, const text::CharCodeMap* map,
                                 bool isLast) {
  const uint8_t* before = cursor;
  text::CodeResult code;
  if (map) {
    map->NextCode(code, cursor, end);
    // Every code takes at least one byte and none reads past the string.
    if (cursor <= before || cursor > end) cursor = before + 1;
  } else {
    // Without a map each byte is taken as one code.
    ++cursor;
  }
  if (BeginGlyph(isLast)) {
    chars_.clear();
    expansions_.clear();
    const uint32_t* units = code.first;
    const uint32_t* unitsEnd = code.last;
    if (!map || (units == unitsEnd && code.value == 0)) {
      // No Unicode text: the character code itself stands for the character.
      uint32_t raw = 0;
      // Joins the code's bytes, high byte first: 01 41 gives 0x0141. At most four are taken, as
      // many as 32 bits hold.
      for (const uint8_t* p = before; p < cursor && p < before + 4; ++p) raw = (raw << 8) | *p;
      Normalise(raw);
    } else if (units == unitsEnd) {
      Normalise(code.value);
    } else {
      for (const uint32_t* u = units; u < unitsEnd;) {
        uint32_t cp = *u++;
        // Joins a surrogate pair into one code point before folding: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. A surrogate without its partner is passed on as it is.
        if (cp >= 0xD800 && cp <= 0xDBFF && u < unitsEnd && *u >= 0xDC00 && *u <= 0xDFFF)
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*u++ - 0xDC00);
        Normalise(cp);
        if (chars_.size() > kMaxGlyphCharacters) break;
      }
    }
    // A glyph standing for an absurd amount of text keeps its first characters.
    const size_t n = std::min(chars_.size(), kMaxGlyphCharacters);
    // The cap of 255 is what makes the narrowing to one byte lossless. The count is set before the
    // first AddChar, so callbacks can read it from the position.
    position_.charCount = static_cast<uint8_t>(n);
    position_.charIndex = 0;
    position_.isAfter = 0;
    for (size_t k = 0; k < n; ++k) {
      charExpansion_ = k < expansions_.size() ? expansions_[k] : 0;
      // Marks the last character of the last glyph of the entry's last string, since isLast
      // already combines the string and glyph tests.
      AddChar(static_cast<uint32_t>(chars_[k]), isLast && k + 1 == n);
      ++position_.charIndex;
      position_.isAfter = 0;
    }
    charExpansion_ = 0;
  }
  EndGlyph();
  ++position_.glyphIndex;
  position_.charIndex = 0;
  position_.charCount = 0;
  position_.isAfter = 0;
}

void TextDLConsumer::Normalise(uint32_t cp) {
  const size_t before = chars_.size();
  AppendFoldedCodePoint(chars_, cp, switches_);
  const size_t after = chars_.size();
  // Keeps expansions_ in step with chars_, one flag byte per character. A code point folded to
  // three characters gives 2, 3, 1; one that stays single gives 0; one that adds nothing leaves
  // both lists unchanged.
  for (size_t i = before; i < after; ++i)
    expansions_.push_back(static_cast<uint8_t>((i > before ? 1 : 0) | (i + 1 < after ? 2 : 0)));
}

}  // namespace velloria::pdf::textextract
