// Nested documents of external annotations: the embedded bytes as the nested document's only
// stream (answers at offsets, the memory bound), an embedded PDF clip painted inside its rectangle
// as the clip alone would paint, one level of nesting for clips that embed clips, play modes,
// pointer events and the focus passed to the nested views, activation on events.
#include "vellodoc/ExternalAnnotation.h"

#include "vellodoc/EventInterface.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFAnnotations.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

// A clip of one or two pages of 200 x 100: red on the left half, blue on the right; page 0 holds
// `annots` (its /Annots entries, objects numbered from 5 on in `extra`).
std::string Clip(const std::string& annots = "", const std::vector<std::string>& extra = {}, int pages = 1) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int content = b.AddStream("", "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f");
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const std::string entries = i == 0 && !annots.empty() ? "/Annots [" + annots + "]" : "";
    kids += std::to_string(b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " +
                                 std::to_string(content) + " 0 R " + entries + " >>")) +
            " 0 R ";
  }
  for (const std::string& body : extra) b.Add(body);
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.Build(catalog);
}

// A Screen annotation's rendition action around clip stream `stream`; `extra` goes into the
// rendition dictionary, `clipExtra` into the media clip.
std::string RenditionOf(int stream, const std::string& extra = "", const std::string& clipExtra = "/CT (application/pdf)") {
  return "<< /S /Rendition /R << /S /MR " + extra + " /C << /S /MCD " + clipExtra + " /D << /Type /Filespec /EF << /F " +
         std::to_string(stream) + " 0 R >> >> >> >> >>";
}

struct Screen {
  std::string rect;     // "[x0 y0 x1 y1]"
  std::string trigger;  // "/AA << /PV " or "/A " ...
  std::string clip;     // the embedded bytes
  std::string renditionExtra;
};

// A host page of 300 x 300 painted green, with the given Screen annotations (objects 4, 5, ...),
// each followed by its clip stream.
std::string Host(const std::vector<Screen>& screens) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int page = b.Reserve();
  std::string annots;
  for (const Screen& s : screens) {
    const int annot = b.Reserve();
    const int stream = b.AddStream("", s.clip);
    const bool aa = s.trigger.rfind("/AA", 0) == 0;
    b.Set(annot, "<< /Type /Annot /Subtype /Screen /Rect " + s.rect + " " + s.trigger +
                     RenditionOf(stream, s.renditionExtra) + (aa ? " >>" : "") + " >>");
    annots += std::to_string(annot) + " 0 R ";
  }
  const int content = b.AddStream("", "0 1 0 rg 0 0 300 300 re f");
  b.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents " + std::to_string(content) +
                  " 0 R /Annots [" + annots + "] >>");
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  return b.Build(catalog);
}

// A renderer client that also keeps the pointer records.
class PointerClient final : public zqdoc::RendererClient {
 public:
  void* getOptionalInterface(const char*) override { return nullptr; }
  void reportPointerState(const zqdoc::PointerState& state) override { cursors.push_back(state.cursor); }
  void navigateToURL(const zq::String& url, zq::String*) override { urls.emplace_back(url.view()); }
  std::vector<int> cursors;
  std::vector<std::string> urls;
};

class TestEvent final : public zqdoc::Event {
 public:
  TestEvent(int kind, int type, int x = 0, int y = 0) : kind_(kind), type_(type), x_(x), y_(y) {}
  int getKind() override { return kind_; }
  int getType() override { return type_; }
  void setFlag() override {}
  int getX() override { return x_; }
  int getY() override { return y_; }

 private:
  int kind_, type_, x_, y_;
};

// A document opened from a scratch file with a renderer on it; every call inside an engine context.
struct Opened {
  explicit Opened(const std::string& bytes) {
    startHeadlessHost();
    doc = static_cast<PDFDocument*>(client.createDocument());
    std::ofstream(dir.path / "t.pdf", std::ios::binary | std::ios::trunc) << bytes;
    client.open(*doc, std::string(zqio::pathToFileURL((dir.path / "t.pdf").string()).view()));
    context = createEngineContext();
    renderer = static_cast<PDFRenderer*>(doc->createRenderer(&rendererClient));
  }
  ~Opened() {
    if (renderer) renderer->release();
    destroyEngineContext(context);
    doc->release();
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  // The external annotation of the list entry made `index`-th while the list was built.
  ExternalAnnotation* external(int32_t index) const {
    for (const auto& a : renderer->annotations())
      if (a->index() == index) return a->external();
    return nullptr;
  }
  mira::testkit::ScratchDir dir{"vellodoc-ext-"};
  HeadlessClient client;
  PointerClient rendererClient;
  PDFDocument* doc = nullptr;
  PDFRenderer* renderer = nullptr;
  void* context = nullptr;
};

std::array<int, 3> Pixel(const HeadlessSurface& s, int x, int y) {
  const uint8_t* p = s.pixels().data() + s.rowBytes() * static_cast<size_t>(y) + static_cast<size_t>(x) * 4;
  return {p[2], p[1], p[0]};
}

// Records what a stream delivers.
struct StreamRecord final : zqio::StreamClient {
  void propertyReady(const zq::String& name, const zq::String& value) override {
    calls.push_back("property " + std::string(name.view()) + "=" + std::string(value.view()));
  }
  void totalLengthReady(uint32_t length) override { calls.push_back("length " + std::to_string(length)); }
  void propertiesReady() override { calls.push_back("properties"); }
  void bytesReady(uint32_t offset, const zq::Data& data, bool end) override {
    calls.push_back("bytes " + std::to_string(offset) + "+" + std::to_string(data.length()) + (end ? " end" : ""));
  }
  void reportError(const zq::String&) override {}
  std::vector<std::string> calls;
};

TEST(ExternalAnnotationTest, StreamServesItsOwnURLOnceAndAnswersWithinItsBytes) {
  startHeadlessHost();
  void* context = createEngineContext();
  {
    ExternalAnnotation none(nullptr, nullptr, nullptr, "u", "video/mp4", 3);
    EXPECT_FALSE(none.hasNestedDocument());
    EXPECT_EQ(none.url(), "");

    ExternalAnnotation e(nullptr, nullptr, nullptr, "host/page0/swfannot1", "application/pdf", 3);
    ASSERT_TRUE(e.hasNestedDocument());
    EXPECT_EQ(e.url(), "host/page0/swfannot1");
    const std::string bytes = "0123456789";
    e.appendData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(e.openResourceStream(zq::String("host/page0/swfannot0"), 3), nullptr);
    EXPECT_EQ(e.openResourceStream(zq::String("file:///etc/passwd"), 3), nullptr);
    zqio::Stream* stream = e.openResourceStream(zq::String("host/page0/swfannot1"), 3);
    ASSERT_EQ(stream, static_cast<zqio::Stream*>(&e));
    StreamRecord record;
    stream->setStreamClient(&record);
    // Once a reader holds the stream, nobody else gets it.
    EXPECT_EQ(e.openResourceStream(zq::String("host/page0/swfannot1"), 3), nullptr);
    EXPECT_EQ(stream->getCapabilities(), 3u);
    stream->requestInfo();
    stream->requestBytes(4, 100);
    stream->requestBytes(0, 4);
    stream->requestBytes(20, 5);
    stream->requestBytes(8, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(record.calls, (std::vector<std::string>{"length 10", "property Content-Type=application/pdf", "properties",
                                                      "bytes 4+6 end", "bytes 0+4", "bytes 10+0 end", "bytes 8+2 end"}));
    stream->release();
    stream->requestBytes(0, 4);
    EXPECT_EQ(record.calls.size(), 7u);
  }
  destroyEngineContext(context);
}

TEST(ExternalAnnotationTest, EmbeddedBytesStayWithinTheMemoryCeiling) {
  startHeadlessHost();
  void* context = createEngineContext();
  {
    ExternalAnnotation e(nullptr, nullptr, nullptr, "u", "application/pdf", 3);
    const std::vector<uint8_t> piece(2048, 7);
    e.appendData(piece.data(), piece.size());
    // A length whose sum with the bytes held overflows is refused before anything is copied.
    for (size_t huge : {std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max() - 100,
                        size_t{1} << 40}) {
      try {
        e.appendData(piece.data(), huge);
        ADD_FAILURE() << huge;
      } catch (const velloria::error& err) {
        EXPECT_EQ(err.code, velloria::kVellorRuntimeOutOfMemoryErr);
      }
      EXPECT_EQ(e.dataLength(), 2048u);
    }
    // Under a lowered ceiling the bytes stop growing at it.
    const uint64_t ceiling = kz4::memory_detail::memory_ceiling();
    kz4::memory_detail::set_memory_ceiling(1 << 20);
    bool refused = false;
    for (int i = 0; i < 1024 && !refused; ++i) {
      try {
        e.appendData(piece.data(), piece.size());
      } catch (const velloria::error& err) {
        refused = err.code == velloria::kVellorRuntimeOutOfMemoryErr;
      }
    }
    kz4::memory_detail::set_memory_ceiling(ceiling);
    EXPECT_TRUE(refused);
    EXPECT_LE(e.dataLength(), size_t{1} << 20);
    const size_t held = e.dataLength();
    e.appendData(piece.data(), piece.size());
    EXPECT_EQ(e.dataLength(), held + 2048);
  }
  destroyEngineContext(context);
}

TEST(ExternalAnnotationTest, EmbeddedClipPaintsInsideItsRectangleAsTheClipAlone) {
  // The annotation [50 100 250 200] is shown at (50, 100) .. (250, 200) of the display space: the
  // clip of 200 x 100 at scale 1, then at scale 0.5 inside a rectangle of 100 x 100.
  struct Row {
    const char* rect;
    double scale;
    int x0, y0;   // the clip's top-left in device pixels
    int w, h;     // the clip's size there
  };
  const Row rows[] = {{"[50 100 250 200]", 1.0, 50, 100, 200, 100}, {"[100 150 200 250]", 0.5, 100, 50, 100, 50}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rect);
    Opened host(Host({{row.rect, "/AA << /PV ", Clip(), ""}}));
    ASSERT_EQ(host.renderer->annotations().size(), 1u);
    ExternalAnnotation* e = host.external(0);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->shown());
    EXPECT_EQ(e->nestedState(), zqdoc::kDocumentReady);
    EXPECT_DOUBLE_EQ(e->scale(), row.scale);
    EXPECT_EQ(e->url(), host.doc->url() + "/page0/swfannot0");

    HeadlessSurface page(514, 300, 300), nested(514, 300, 300);
    host.renderer->paint(0, 0, 300, 300, &page, zqdoc::kPaintPage | zqdoc::kPaintOverlay);
    host.renderer->paint(0, 0, 300, 300, &nested, zqdoc::kPaintPage | zqdoc::kPaintOverlay | zqdoc::kPaintNested);

    // The clip alone, at the same scale and place.
    Opened clip(Clip());
    clip.renderer->setEnvironmentMatrix(zqdoc::Matrix{row.scale, 0, 0, row.scale, double(row.x0), double(row.y0)});
    HeadlessSurface alone(514, 300, 300);
    clip.renderer->paint(row.x0, row.y0, row.x0 + row.w, row.y0 + row.h, &alone, zqdoc::kPaintPage | zqdoc::kPaintOverlay);

    int inside = 0, differ = 0;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        const bool in = x >= row.x0 && x < row.x0 + row.w && y >= row.y0 && y < row.y0 + row.h;
        const auto expected = in ? Pixel(alone, x, y) : Pixel(page, x, y);
        if (Pixel(nested, x, y) != expected) ++differ;
        inside += in;
      }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(inside, row.w * row.h);
    EXPECT_EQ(Pixel(nested, row.x0 + 2, row.y0 + 2), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(Pixel(nested, row.x0 + row.w - 3, row.y0 + row.h - 3), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(Pixel(nested, 5, 5), (std::array<int, 3>{0, 255, 0}));

    // Moving the view moves the nested page with it.
    host.renderer->setNavigationMatrix(zqdoc::Matrix{1, 0, 0, 1, -20, -10});
    HeadlessSurface moved(514, 300, 300);
    host.renderer->paint(0, 0, 300, 300, &moved, zqdoc::kPaintPage | zqdoc::kPaintNested);
    EXPECT_EQ(Pixel(moved, row.x0 - 20 + 2, row.y0 - 10 + 2), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(Pixel(moved, row.x0 - 20 + row.w + 1, row.y0 - 10 + 2), (std::array<int, 3>{0, 255, 0}));

    // A tile painted through the matrix form (its own origin, as the reader's tiles are) places the
    // nested page by that matrix, not by the renderer's screen.
    HeadlessSurface tile(514, 100, 100);
    host.renderer->paint(zqdoc::Matrix{1, 0, 0, 1, 10.0 - row.x0, 10.0 - row.y0}, 0, 0, 100, 100, &tile, 0,
                         zqdoc::kPaintPage | zqdoc::kPaintNested);
    EXPECT_EQ(Pixel(tile, 12, 12), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(Pixel(tile, 5, 5), (std::array<int, 3>{0, 255, 0}));
    // The renderer's own placement is back for its next paint.
    HeadlessSurface again(514, 300, 300);
    host.renderer->paint(0, 0, 300, 300, &again, zqdoc::kPaintPage | zqdoc::kPaintNested);
    EXPECT_EQ(Pixel(again, row.x0 - 20 + 2, row.y0 - 10 + 2), (std::array<int, 3>{255, 0, 0}));
  }
}

// A clip whose own Screen annotation embeds `inner`.
std::string Embedding(const std::string& inner) { return Host({{"[0 0 100 100]", "/AA << /PV ", inner, ""}}); }

TEST(ExternalAnnotationTest, ClipsThatEmbedClipsOpenOneLevel) {
  // A host whose clip holds a document shaped as the host itself, four levels deep.
  std::string bytes = Clip();
  for (int i = 0; i < 4; ++i) bytes = Embedding(bytes);
  Opened host(bytes);
  ExternalAnnotation* e = host.external(0);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->shown());
  auto* nested = static_cast<PDFRenderer*>(e->nestedRenderer());
  // The nested page lists its own clip, but does not open it.
  ASSERT_EQ(nested->annotations().size(), 1u);
  EXPECT_EQ(nested->annotations()[0]->external(), nullptr);
  // Pointer events over the nested clip (shown at a third of its size, its own clip at device
  // (0, 267) .. (33, 300)) stop there: nothing is opened on them either.
  TestEvent move(zqdoc::kPointerEvent, zqdoc::kPointerMoved, 15, 285);
  host.renderer->handleEvent(&move);
  EXPECT_EQ(nested->annotations()[0]->external(), nullptr);
  HeadlessSurface s(514, 300, 300);
  host.renderer->paint(0, 0, 300, 300, &s, zqdoc::kPaintPage | zqdoc::kPaintNested);
}

TEST(ExternalAnnotationTest, PlayModeCombinesTheHostModeWithTheClipFlags) {
  // Index 0: flags 3 (no parameters); index 1: flags 19 (screen parameters with opacity 0).
  Opened host(Host({{"[0 0 100 100]", "/AA << /PV ", Clip(), ""},
                    {"[150 0 250 100]", "/AA << /PV ", Clip(), "/SP << /BE << /O 0 >> >>"}}));
  struct Row {
    int host;
    int plain, hidden;
  };
  const Row rows[] = {{0, 0, 16}, {1, 1, 17}, {3, 3, 19}, {8, 8, 24}, {11, 11, 27}, {16, 0, 16}};
  for (const Row& row : rows) {
    host.renderer->setExternalAnnotationPlayMode(row.host);
    EXPECT_EQ(host.renderer->getExternalAnnotationPlayMode(), row.host);
    EXPECT_EQ(host.external(0)->nestedRenderer()->getExternalAnnotationPlayMode(), row.plain) << row.host;
    EXPECT_EQ(host.external(1)->nestedRenderer()->getExternalAnnotationPlayMode(), row.hidden) << row.host;
  }
}

TEST(ExternalAnnotationTest, PointerEventsReachTheNestedViewThatHasTheFocus) {
  // Two clips side by side; the first has a GoTo link to its page 1 over its left half and a URI
  // link over its right half.
  const std::string linked =
      Clip("6 0 R 7 0 R",
           {"<< /Subtype /Link /Rect [0 0 100 100] /Dest [5 0 R /Fit] >>",
            "<< /Subtype /Link /Rect [100 0 200 100] /A << /S /URI /URI (http://example.org/) >> >>"},
           2);
  Opened host(Host({{"[0 200 200 300]", "/AA << /PV ", linked, ""}, {"[0 0 200 100]", "/AA << /PV ", Clip(), ""}}));
  ExternalAnnotation* first = host.external(0);
  ExternalAnnotation* second = host.external(1);
  ASSERT_TRUE(first && second && first->shown() && second->shown());
  auto* firstView = static_cast<PDFRenderer*>(first->nestedRenderer());
  EXPECT_EQ(host.renderer->focusedAnnotation(), nullptr);

  // Moving into the first clip (display y 0 .. 100) gives it the focus; the nested renderer
  // reports the link cursor through the host's client.
  TestEvent intoFirst(zqdoc::kPointerEvent, zqdoc::kPointerMoved, 50, 50);
  host.renderer->handleEvent(&intoFirst);
  ASSERT_TRUE(host.renderer->focusedAnnotation());
  EXPECT_EQ(host.renderer->focusedAnnotation()->external(), first);
  ASSERT_FALSE(host.rendererClient.cursors.empty());
  EXPECT_EQ(host.rendererClient.cursors.back(), 4);

  // Released over the URI link: the nested document's URLs never reach the host.
  TestEvent releaseUri(zqdoc::kPointerEvent, zqdoc::kPointerReleased, 150, 50);
  host.renderer->handleEvent(&releaseUri);
  EXPECT_TRUE(host.rendererClient.urls.empty());
  EXPECT_EQ(firstView->currentPage(), 0);
  // Released over the GoTo link: the nested view turns to its page 1.
  TestEvent releaseGoTo(zqdoc::kPointerEvent, zqdoc::kPointerReleased, 50, 50);
  host.renderer->handleEvent(&releaseGoTo);
  EXPECT_EQ(firstView->currentPage(), 1);
  EXPECT_EQ(host.renderer->currentPage(), 0);

  // Into the second clip (display y 200 .. 300): the focus moves.
  TestEvent intoSecond(zqdoc::kPointerEvent, zqdoc::kPointerMoved, 50, 250);
  host.renderer->handleEvent(&intoSecond);
  ASSERT_TRUE(host.renderer->focusedAnnotation());
  EXPECT_EQ(host.renderer->focusedAnnotation()->external(), second);
  // Focus notices go to the focused view.
  vellodoc::FocusEventImpl notice(0);
  host.renderer->handleEvent(&notice);
  // Out of both: no view keeps the focus.
  TestEvent away(zqdoc::kPointerEvent, zqdoc::kPointerMoved, 250, 150);
  host.renderer->handleEvent(&away);
  EXPECT_EQ(host.renderer->focusedAnnotation(), nullptr);

  // The list rebuilt (as on every page change) releases the nested views and the focus.
  host.renderer->handleEvent(&intoFirst);
  ASSERT_TRUE(host.renderer->focusedAnnotation());
  host.renderer->updateAnnotationList();
  EXPECT_EQ(host.renderer->focusedAnnotation(), nullptr);
  // A new view of the first clip, back on its first page.
  ASSERT_TRUE(host.external(0));
  EXPECT_EQ(static_cast<PDFRenderer*>(host.external(0)->nestedRenderer())->currentPage(), 0);
}

TEST(ExternalAnnotationTest, ClipsOpenOnTheirActivatingEvent) {
  // /AA /D opens on a pointer move (type 2), /A on type 1; an unknown media type never opens.
  Opened host(Host({{"[0 0 100 100]", "/AA << /D ", Clip(), ""}, {"[150 0 250 100]", "/A ", Clip(), ""}}));
  ASSERT_EQ(host.renderer->annotations().size(), 2u);
  EXPECT_EQ(host.external(0), nullptr);
  EXPECT_EQ(host.external(1), nullptr);
  // Without an event the pointer record shows no link cursor over a clip without a view.
  EXPECT_TRUE(host.renderer->dispatchPointerToAnnotations(50, 250, nullptr));
  EXPECT_EQ(host.rendererClient.cursors.back(), 3);

  TestEvent pressOnFirst(zqdoc::kPointerEvent, zqdoc::kPointerTapped, 50, 250);
  host.renderer->handleEvent(&pressOnFirst);
  EXPECT_EQ(host.external(0), nullptr);
  EXPECT_EQ(host.rendererClient.cursors.back(), 4);
  TestEvent moveOnFirst(zqdoc::kPointerEvent, zqdoc::kPointerMoved, 50, 250);
  host.renderer->handleEvent(&moveOnFirst);
  ASSERT_TRUE(host.external(0));
  EXPECT_TRUE(host.external(0)->shown());

  TestEvent moveOnSecond(zqdoc::kPointerEvent, zqdoc::kPointerMoved, 200, 250);
  host.renderer->handleEvent(&moveOnSecond);
  EXPECT_EQ(host.external(1), nullptr);
  TestEvent pressOnSecond(zqdoc::kPointerEvent, zqdoc::kPointerTapped, 200, 250);
  host.renderer->handleEvent(&pressOnSecond);
  ASSERT_TRUE(host.external(1));
  EXPECT_TRUE(host.external(1)->shown());
  EXPECT_TRUE(host.renderer->dispatchPointerToAnnotations(200, 250, nullptr));
  EXPECT_EQ(host.rendererClient.cursors.back(), 4);

  // Going to the page already shown (the reader does before every gesture) is no page change: the
  // opened views stay.
  zqdoc::Location* here = host.doc->getLocationFromPagePosition(0);
  ASSERT_TRUE(here);
  host.renderer->navigateToLocation(here);
  here->release();
  ASSERT_TRUE(host.external(0) && host.external(1));
  EXPECT_TRUE(host.external(0)->shown() && host.external(1)->shown());
}

TEST(ExternalAnnotationTest, ClipsThatCannotBeShownLeaveTheAnnotationWithoutAView) {
  // A PDF by its type whose bytes are no PDF: the nested document fails and nothing is painted.
  Opened host(Host({{"[0 0 100 100]", "/AA << /PV ", "not a pdf", ""}}));
  ExternalAnnotation* broken = host.external(0);
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->shown());
  EXPECT_EQ(broken->nestedState(), zqdoc::kDocumentFailed);
  HeadlessSurface s(514, 300, 300);
  host.renderer->paint(0, 0, 300, 300, &s, zqdoc::kPaintPage | zqdoc::kPaintNested);
  EXPECT_EQ(Pixel(s, 50, 250), (std::array<int, 3>{0, 255, 0}));
}

TEST(ExternalAnnotationTest, EncryptedClipIsGivenUpWithoutAPassword) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "no qpdf";
  mira::testkit::ScratchDir dir("vellodoc-ext-enc-");
  std::ofstream(dir.path / "clip.pdf", std::ios::binary) << Clip();
  const auto r = mira::testkit::RunProcess({"qpdf", "--encrypt", "user", "owner", "256", "--", (dir.path / "clip.pdf").string(),
                                            (dir.path / "locked.pdf").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(dir.path / "locked.pdf", std::ios::binary);
  const std::string locked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Opened host(Host({{"[0 0 100 100]", "/AA << /PV ", locked, ""}}));
  ExternalAnnotation* e = host.external(0);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->shown());
  EXPECT_EQ(e->nestedRenderer(), nullptr);
  EXPECT_EQ(host.client.passwordRequests(), 0);  // the host is never asked
  HeadlessSurface s(514, 300, 300);
  host.renderer->paint(0, 0, 300, 300, &s, zqdoc::kPaintPage | zqdoc::kPaintNested);
  EXPECT_EQ(Pixel(s, 50, 250), (std::array<int, 3>{0, 255, 0}));
}

}  // namespace
}  // namespace vellodoc
