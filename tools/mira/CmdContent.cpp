// mira content: plays a page's display list into a consumer that prints one line per operation
// (operator and operands), so a person can see what the engine understood. Form XObjects are
// played nested, indented; a form that draws itself or nests too deep is reported and skipped.
#include "Command.h"
#include "PdfText.h"
#include "DocumentSecurity.h"
#include "OpenDocument.h"
#include "velloria/content/DLConsumer.h"
#include "velloria/content/DLEntry.h"
#include "velloria/content/DisplayListCache.h"
#include "velloria/content/InlineImage.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mira {
namespace {

namespace content = velloria::pdf::content;
namespace document = velloria::pdf::document;
namespace store = velloria::pdf::store;

// Six significant digits at most, trailing zeros dropped: 0.50 prints as "0.5", 1234567 as
// "1.23457e+06". The output is for reading, so a value can't be recovered exactly from it.
std::string Num(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

std::string Str(const uint8_t* bytes, size_t n) {
  std::string out;
  AppendPdfLiteralString(out, std::string_view(reinterpret_cast<const char*>(bytes), n));
  return out;
}

// Each callback turns one operation into text and passes it to Line, which indents by depth and
// counts. A form gets its own Printer one level deeper, while the cache and the nesting record are
// shared by reference and must outlive every Printer using them.
class Printer final : public content::DLConsumer {
 public:
  Printer(content::DisplayListCache& cache, int depth, content::FormNesting& nesting)
      : cache_(cache), depth_(depth), nesting_(nesting) {}
  size_t lines() const { return lines_; }

  int32_t SetFromExtGState(const content::ExtGStateSettings& s) override {
    Line(std::string("gs /") + (s.name ? s.name : ""));
    return 0;
  }
  // The base class call plays the operations inside the block back through this printer, so they
  // land between "q" and "Q"; without it the block would print empty. An engine error thrown
  // inside skips the "Q".
  int32_t PlayGStateBlock(content::Range& range, content::DLReader& reader) override {
    Line("q");
    content::DLConsumer::PlayGStateBlock(range, reader);
    Line("Q");
    return 0;
  }
  // Flags choose what is shown, so mcid is printed only when hasMCID is set. A figure with mcid 3
  // and no ocName gives "BDC Figure MCID 3".
  int32_t BeginMarkedContent(bool hasMCID, bool figure, int32_t mcid, int32_t, store::ObjectResolver*,
                             const char* ocName) override {
    std::string l = "BDC";
    if (figure) l += " Figure";
    if (hasMCID) l += " MCID " + std::to_string(mcid);
    if (ocName) l += std::string(" OC /") + ocName;
    Line(l);
    return 0;
  }
  int32_t EndMarkedContent() override { return Line("EMC"); }
  int32_t SetRenderingIntent(int32_t intent) override { return Line("ri " + std::to_string(intent)); }
  // Families 0 to 2 index the device names; from 3 up the name passed in is printed, or nothing
  // after the slash when there is none. Family 1 with stroke set gives "CS /DeviceRGB".
  int32_t SetColorSpace(int32_t family, int32_t stroke, std::optional<std::string_view> name) override {
    static const char* kFamilies[3] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    const std::string n = family < 3 ? kFamilies[family] : std::string(name.value_or(""));
    return Line(std::string(stroke ? "CS /" : "cs /") + n);
  }
  // One operator pair serves all colour spaces, with a pattern name after the components: fill
  // components 1, 0.5, 0 print as "sc 1 0.5 0".
  int32_t SetColor(int32_t stroke, std::span<const float> c, std::optional<std::string_view> pattern) override {
    std::string l = stroke ? "SC" : "sc";
    for (float f : c) {
      l += ' ';
      l += Num(f);
    }
    if (pattern) {
      l += " /";
      l += *pattern;
    }
    return Line(l);
  }
  int32_t ConcatMatrix(const float (&m)[6]) override { return Line("cm " + Six(m)); }
  int32_t SetLineWidth(float w) override { return Line("w " + Num(w)); }
  int32_t SetLineCap(uint8_t v) override { return Line("J " + std::to_string(v)); }
  int32_t SetLineJoin(uint8_t v) override { return Line("j " + std::to_string(v)); }
  int32_t SetMiterLimit(float v) override { return Line("M " + Num(v)); }
  int32_t SetDash(std::span<const float> e, float phase) override {
    std::string l = "d [";
    for (size_t i = 0; i < e.size(); ++i) {
      if (i) l += ' ';
      l += Num(e[i]);
    }
    return Line(l + "] " + Num(phase));
  }
  int32_t SetFlatness(float v) override { return Line("i " + Num(v)); }
  int32_t PaintPath(content::DLReader&, int32_t, std::span<const content::PathPoint> points, int32_t stroke,
                    int32_t fill, int32_t clip) override {
    for (size_t i = 0; i < points.size(); ++i) {
      const content::PathPoint& p = points[i];
      switch (p.kind) {
        case content::kPathMove: Line("m " + Num(p.x) + " " + Num(p.y)); break;
        case content::kPathLine: Line("l " + Num(p.x) + " " + Num(p.y)); break;
        case content::kPathClose: Line("h"); break;
        default:
          // A curve is three curve points in a row: two control points, then the end point. With a
          // move at 0 and curve points at 1 to 3, i = 1 prints one "c" line and moves to 3, and
          // the loop's own step then goes to 4. A curve point without two such followers prints
          // nothing.
          if (i + 2 < points.size() + 0 && points[i + 1].kind == content::kPathCurve &&
              points[i + 2].kind == content::kPathCurve) {
            Line("c " + Num(p.x) + " " + Num(p.y) + " " + Num(points[i + 1].x) + " " + Num(points[i + 1].y) + " " +
                 Num(points[i + 2].x) + " " + Num(points[i + 2].y));
            i += 2;
          }
      }
    }
    // The clip line comes before the painting operator because PDF syntax puts W or W* there. A
    // clip value of 2 means no clipping.
    if (clip != 2) Line(clip == 1 ? "W*" : "W");
    static const char* kPaint[2][3] = {{"f", "f*", "n"}, {"B", "B*", "S"}};
    // Row is stroke or not, column is the fill rule: 0 nonzero, 1 even-odd, 2 and above no fill.
    // Stroke with fill 1 gives "B*"; neither stroke nor fill gives "n", a path that ends
    // unpainted.
    return Line(kPaint[stroke ? 1 : 0][fill < 3 ? fill : 2]);
  }
  int32_t DoFormXObject(const char* name, const float (&m)[6], const float (&box)[4], content::DLReader& reader) override {
    Line(std::string("Do /") + name + " form matrix " + Six(m) + " bbox " + Num(box[0]) + " " + Num(box[1]) + " " +
         Num(box[2]) + " " + Num(box[3]));
    // The name is looked up in the resources of the list being played, not of the page, because
    // the same name may mean another form inside a nested one. When nothing is found, the "Do"
    // line above is the only trace.
    store::Object form = content::FindFormXObject(reader.list->record().Resources(), name);
    if (form.IsNull()) return 0;
    store::Dictionary d = form.AsDictionary();
    if (!nesting_.Enter(d)) {
      Line(std::string("form /") + name + " skipped: it draws itself or nests too deep");
      return 0;
    }
    // Created only after Enter has succeeded, so Enter and Leave stay paired on every way out. If
    // a Leave were missed, a later, legitimate use of the same form could be taken for one drawing
    // itself.
    struct Leave {
      content::FormNesting& n;
      ~Leave() { n.Leave(); }
    } leave{nesting_};
    Line(std::string("form /") + name + " {");
    Printer nested(cache_, depth_ + 1, nesting_);
    try {
      // An engine error in the form is caught at this level, so it costs only the rest of this
      // form: the error is printed inside the braces, "}" still follows, and the caller's content
      // plays on.
      content::ConsumeContent(*cache_.FormList(d), nested);
    } catch (const velloria::error& e) {
      nested.Line("error: " + DescribeEngineError(e));
    }
    lines_ += nested.lines();
    return Line("}");
  }
  int32_t DoImageXObject(const char* name) override { return Line(std::string("Do /") + name + " image"); }
  // Only the description is printed; the pipe with the image data is left unread.
  int32_t DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe&) override {
    return Line("BI " + std::to_string(d.width) + "x" + std::to_string(d.height) + " bpc " +
                std::to_string(d.bitsPerComponent) + " components " + std::to_string(d.components) +
                (d.imageMask ? " mask" : ""));
  }
  int32_t DoShading(const char* name) override { return Line(std::string("sh /") + name); }
  int32_t SetCharSpacing(float v) override { return Line("Tc " + Num(v)); }
  int32_t SetWordSpacing(float v) override { return Line("Tw " + Num(v)); }
  // The value arrives as a factor, while the Tz operand is a percentage: 0.5 prints as "Tz 50".
  int32_t SetHorizontalScaling(float v) override { return Line("Tz " + Num(v * 100)); }
  int32_t SetLeading(float v) override { return Line("TL " + Num(v)); }
  int32_t SetTextRenderMode(uint8_t v) override { return Line("Tr " + std::to_string(v)); }
  int32_t SetTextRise(float v) override { return Line("Ts " + Num(v)); }
  int32_t MoveTextLine(float tx, float ty, int32_t leading) override {
    return Line(std::string(leading ? "TD " : "Td ") + Num(tx) + " " + Num(ty));
  }
  int32_t SetTextMatrix(const float (&m)[6]) override { return Line("Tm " + Six(m)); }
  int32_t NextLine() override { return Line("T*"); }
  int32_t SetFont(float size, const char* name) override { return Line(std::string("Tf /") + name + " " + Num(size)); }
  int32_t ShowText(const uint8_t* s, size_t n, content::TextBounds&) override { return Line("Tj " + Str(s, n)); }
  // Strings and numeric adjustments share one array; the tag decides which member of an item is
  // valid to read.
  int32_t ShowTextArray(content::TextArrayItem* const* items, size_t n, content::TextBounds&) override {
    std::string l = "TJ [";
    for (size_t i = 0; i < n; ++i) {
      if (i) l += " ";
      l += items[i]->tag == store::kStringTag ? Str(items[i]->bytes, items[i]->length) : Num(items[i]->number);
    }
    return Line(l + "]");
  }
  int32_t BeginTextObject() override { return Line("BT"); }
  int32_t EndTextObject(content::Range&, content::DLReader&) override { return Line("ET"); }

  // Two spaces per nesting level, so depth 2 indents by four. Returns 0 so that callbacks can end
  // with it.
  int32_t Line(const std::string& text) {
    std::printf("%s%s\n", std::string(static_cast<size_t>(depth_) * 2, ' ').c_str(), text.c_str());
    ++lines_;
    return 0;
  }

 private:
  static std::string Six(const float (&m)[6]) {
    return Num(m[0]) + " " + Num(m[1]) + " " + Num(m[2]) + " " + Num(m[3]) + " " + Num(m[4]) + " " + Num(m[5]);
  }

  content::DisplayListCache& cache_;
  int depth_;
  // Shared by all levels, since a form that draws itself through another can only be recognised
  // with the whole chain of open forms in view.
  content::FormNesting& nesting_;
  // Includes the lines of nested forms, added once each has finished.
  size_t lines_ = 0;
};

// Arguments are checked before the engine starts. Then the file is opened, unlocked and its pages
// counted, the page's list is built, and a Printer plays it.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page"}), {});
  if (!args.ok()) return UsageError("content", args.error());
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("content", password_error);
  const auto& pos = args.positional();
  if (pos.size() != 1) return UsageError("content", "expected FILE");
  const std::optional<std::string> pageText = args.value("--page");
  if (!pageText) return UsageError("content", "--page N is required");
  char* end = nullptr;
  const long page = std::strtol(pageText->c_str(), &end, 10);
  // The empty text needs its own test because strtol leaves end at the terminator there too. "12x"
  // stops at the x and is refused. The upper bound keeps the later cast to int32_t from changing
  // the number.
  if (pageText->empty() || *end != '\0' || page < 1 || page > INT32_MAX)
    return UsageError("content", "--page takes a page number from 1");
  const std::string& path = pos[0];

  // Declared before the document so that it is destroyed after it.
  EngineScope engine;
  OpenedDocument doc = OpenDocument(path);
  if (!doc.store) return Fail("content", doc.exit_code, doc.message);
  if (int rc = UnlockDocument(*doc.store, "content", path, password); rc != kExitOk) return rc;
  try {
    // Preset so that a failed count still has an error to describe if the call leaves the code
    // untouched.
    int32_t code = velloria::kVellorRuntimeCorruptDataErr;
    const int32_t pages = CountPagesRepairingIfNeeded(doc, path, "content", password, code);
    // Tested ahead of the general negative case, as this outcome ends the command with no further
    // message here.
    if (pages == kUnlockFailed) return kExitFailed;
    if (pages < 0) return Fail("content", kExitFailed, path + ": " + DescribeEngineError(code));
    const int32_t count = DrawablePageCount(*doc.store, pages);
    if (page > count)
      return Fail("content", kExitFailed, path + ": page " + *pageText + " does not exist (" + std::to_string(count) +
                                              " pages)");
    // The option counts from 1, the page tree from 0: "--page 1" reads index 0.
    store::Dictionary pageDict = document::GetPageDictionary(*doc.store, static_cast<int32_t>(page - 1));
    content::DisplayListCache cache(doc.store.get());
    document::PageDisplayListRef list = content::GetPageDisplayList(cache, pageDict);
    content::FormNesting nesting;
    Printer printer(cache, 0, nesting);
    std::printf("page: %ld\n", page);
    // Holds an error raised while playing. Errors from finding the page or building its list go to
    // the outer handler instead and fail the command.
    std::optional<velloria::error> failure;
    try {
      content::ConsumeContent(*list, printer);
    } catch (const velloria::error& e) {
      failure = e;
    }
    // Counts the page's own list only; operations printed from nested forms are not included.
    std::printf("entries: %zu\n", list->opcodes.size());
    if (list->misplacedOperators) std::printf("misplaced operators: %u\n", list->misplacedOperators);
    // Like render, which draws what comes before damage, the operations read so far are the page's
    // content: the damage is reported and the command succeeds.
    if (failure) {
      std::fprintf(stderr, "mira content: %s: page %s: content ends early: %s\n", path.c_str(), pageText->c_str(),
                   DescribeEngineError(failure->code).c_str());
    }
    return kExitOk;
  } catch (const velloria::error& e) {
    return Fail("content", kExitFailed, path + ": page " + *pageText + ": " + DescribeEngineError(e));
  }
}

CommandRegistrar reg({"content", "print the operations of a page's display list",
                      "mira content [--password PW|--password-file F] FILE --page N", Run});

}  // namespace
}  // namespace mira
