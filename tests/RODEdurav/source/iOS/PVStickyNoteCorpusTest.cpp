// The first comment from end to end on real documents, on a tablet and on a phone: the sticky note
// tool made active through the comment manager, a tap on the first page (inside it, and next to its
// lower right corner), the editor saving a text with accents and a line break, the document saved.
// The reference tools are the oracles: `qpdf --check` is as clean as for the input; `qpdf --json`
// and `mutool show` find the yellow /Text notes, 18 x 18 at the tap (inside the crop box near the
// edge) with their /Contents, /T and /Popup; `mira comments` lists them; `pdftoppm` and `mutool
// draw` show the icon inside /Rect and nothing changed elsewhere. Reopened, a tap on the note opens
// its popup with its colours; Close leaves it; Delete removes it with its popup. Every gesture group
// is given back on the way.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "StickyNoteTestSupport.h"
#include "CommentCorpusSweep.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::QpdfDocument;
using mira::testkit::RunProcess;
using Box = CorpusBox;

const char kText[] = "Crème brûlée à l'été\nzweite Zeile: Grüße";



struct Note {
  std::string ref, contents, author, popupParent;
  Box rect{};
  std::vector<double> color;
};

// The /Text notes of the first page that the input did not have.
std::vector<Note> NewNotes(const QpdfDocument& q, const std::vector<std::string>& before) {
  std::vector<Note> notes;
  for (const std::string& ref : FirstPageAnnotRefs(q)) {
    if (std::find(before.begin(), before.end(), ref) != before.end() || ref == "direct") continue;
    const nlohmann::json a = nlohmann::json(ref);
    if (q.Get(a, "/Subtype") != "/Text") continue;
    Note n;
    n.ref = ref;
    n.contents = QpdfDocument::Text(q.Get(a, "/Contents"));
    n.author = QpdfDocument::Text(q.Get(a, "/T"));
    n.rect = BoxOf(q, q.Get(a, "/Rect")).value_or(Box{});
    for (const auto& c : q.Get(a, "/C")) n.color.push_back(q.Resolve(c).get<double>());
    const nlohmann::json& popup = q.Resolve(q.Resolve(a)["/Popup"]);
    if (q.Get(popup, "/Subtype") == "/Popup") {
      const nlohmann::json& parent = q.Resolve(popup)["/Parent"];
      n.popupParent = parent.is_string() ? parent.get<std::string>() : "";
    }
    notes.push_back(n);
  }
  return notes;
}

constexpr int kDpi = 72;

class PVStickyNoteCorpusTest : public CommentCorpusSweep<StickyNoteFixture> {
 protected:
  PVStickyNoteCorpusTest() : CommentCorpusSweep({"qpdf", "mutool", "pdftoppm"}) {}
  // A tap of the sticky note tool at a page point of the first page, and the editor saving `text`.
  void placeNote(double x, double y, const std::string& text) {
    ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
    editor = nullptr;
    tap(0, x, y);
    ASSERT_TRUE(editor) << "the tap at " << x << "," << y << " opened no editor";
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{1, 0, 1, 1, 1, 1}));
    editor->save(text);
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
  }
};

TEST_F(PVStickyNoteCorpusTest, FirstCommentFromEndToEnd) {
  int sessions = 0, reopened = 0;
  sweepFiles(kCommentCorpusFiles, [&](const CorpusSessionInput& in) {
    const CorpusProfile& profile = in.profile;
    const Box& crop = in.crop;
    const std::vector<std::string>& refsBefore = in.refs;
    const double cx = std::floor((crop[0] + crop[2]) / 2), cy = std::floor((crop[1] + crop[3]) / 2);
    placeNote(cx, cy, kText);
    placeNote(crop[2] - 2, crop[1] + 3, "edge");
    const std::string saved = out(std::string(profile.name) + "-" + std::to_string(++sessions) + ".pdf");
    ASSERT_EQ(saveModifiedDocumentTo(doc.get(), saved), PVSaveResult::kSaved);

    // qpdf: as clean as the input; the two notes with their popups.
    expectCleanAsInput(in, saved);
    const auto after = LoadSaved(saved);
    ASSERT_TRUE(after);
    const std::vector<Note> notes = NewNotes(*after, refsBefore);
    ASSERT_EQ(notes.size(), 2u);
    const Note& middle = notes[0].contents == "edge" ? notes[1] : notes[0];
    const Note& edge = notes[0].contents == "edge" ? notes[0] : notes[1];
    EXPECT_EQ(middle.contents, kText);
    for (const Note* n : {&middle, &edge}) {
      EXPECT_EQ(n->author, "Zoë");
      EXPECT_EQ(n->color, (std::vector<double>{1, 1, 0}));
      EXPECT_NEAR(n->rect[2] - n->rect[0], 18, 1e-3);
      EXPECT_NEAR(n->rect[3] - n->rect[1], 18, 1e-3);
      EXPECT_EQ(n->popupParent, n->ref);
      EXPECT_TRUE(n->rect[0] >= crop[0] - 1e-3 && n->rect[2] <= crop[2] + 1e-3 && n->rect[1] >= crop[1] - 1e-3 &&
                  n->rect[3] <= crop[3] + 1e-3)
          << n->rect[0] << " " << n->rect[1] << " " << n->rect[2] << " " << n->rect[3];
    }
    // The tap's corner, to the pixel the tap was made of.
    const double unit = 72.0 / profile.dpi / view->getZoomLevel() + 1;
    EXPECT_NEAR(middle.rect[0], cx, unit);
    EXPECT_NEAR(middle.rect[3], cy, unit);
    EXPECT_NEAR(edge.rect[2], crop[2], 1e-3);
    EXPECT_NEAR(edge.rect[1], crop[1], unit);

    // mutool show and mira comments list them.
    const auto shown = RunProcess({"mutool", "show", saved, "pages/1/Annots/*"});
    EXPECT_NE(shown.out.find("/C [ 1 1 0 ]"), std::string::npos);
    EXPECT_NE(shown.out.find("(edge)"), std::string::npos);
    // (The driver is built with every target; a build of the test targets alone has none.)
    if (std::filesystem::exists(mira::testkit::MiraPath())) {
      const auto listed = RunProcess({mira::testkit::MiraPath(), "comments", saved, "--page", "1"});
      EXPECT_EQ(listed.exit_code, 0) << listed.err;
      EXPECT_NE(listed.out.find("contents: edge"), std::string::npos) << listed.out;
      EXPECT_NE(listed.out.find("author: Zoë"), std::string::npos) << listed.out;
      EXPECT_NE(listed.out.find("Crème brûlée"), std::string::npos) << listed.out;
    }

    // Both rasterisers draw the icon inside /Rect and change nothing outside the notes.
    for (const char* tool : {"pdftoppm", "mutool"}) {
      SCOPED_TRACE(tool);
      const auto a = Render(tool, in.path(), out("in"), kDpi), b = Render(tool, saved, out("out"), kDpi);
      ASSERT_TRUE(a && b && a->width == b->width && a->height == b->height);
      int inside = 0, outside = 0;
      std::ostringstream where;
      for (const Note* n : {&middle, &edge}) {
        const auto p = Pixel(n->rect[0], n->rect[1], crop, in.rotation, kDpi), q = Pixel(n->rect[2], n->rect[3], crop, in.rotation, kDpi);
        const int x0 = int(std::max(0.0, std::min(p[0], q[0]) + 2)), x1 = int(std::min<double>(a->width, std::max(p[0], q[0]) - 2));
        const int y0 = int(std::max(0.0, std::min(p[1], q[1]) + 2)), y1 = int(std::min<double>(a->height, std::max(p[1], q[1]) - 2));
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) inside += a->differs(*b, x, y);
      }
      for (int y = 0; y < a->height; ++y) {
        for (int x = 0; x < a->width; ++x) {
          bool near = false;
          for (const Note* n : {&middle, &edge}) {
            const auto p = Pixel(n->rect[0], n->rect[1], crop, in.rotation, kDpi), q = Pixel(n->rect[2], n->rect[3], crop, in.rotation, kDpi);
            near = near || (x >= std::min(p[0], q[0]) - 2 && x <= std::max(p[0], q[0]) + 2 &&
                            y >= std::min(p[1], q[1]) - 2 && y <= std::max(p[1], q[1]) + 2);
          }
          if (!near && a->differs(*b, x, y)) {
            ++outside;
            where << " " << x << "," << y;
          }
        }
      }
      EXPECT_GT(inside, 20);
      EXPECT_EQ(outside, 0) << a->width << "x" << a->height << where.str().substr(0, 200);
    }

    // Reopened: a tap on the note opens its popup with its colours; Close leaves it; Delete
    // removes it and its popup. The note tapped is one no comment of the input lies under.
    const Note* free = nullptr;
    for (const Note* n : {&middle, &edge}) {
      const double x = (n->rect[0] + n->rect[2]) / 2, y = (n->rect[1] + n->rect[3]) / 2;
      bool covered = false;
      for (const std::string& ref : refsBefore) {
        if (ref == "direct" || in.before.Get(nlohmann::json(ref), "/Subtype") == "/Popup") continue;
        const auto r = BoxOf(in.before, in.before.Get(nlohmann::json(ref), "/Rect"));
        covered = covered || (r && (*r)[0] <= x && x <= (*r)[2] && (*r)[1] <= y && y <= (*r)[3]);
      }
      if (!covered && !free) free = n;
    }
    if (!free) return;
    ++reopened;
    showFile(saved, profile);
    const double nx = (free->rect[0] + free->rect[2]) / 2, ny = (free->rect[1] + free->rect[3]) / 2;
    editor = nullptr;
    tap(0, nx, ny);
    ASSERT_TRUE(editor);
    ASSERT_NE(editor->params.comment, nullptr);
    EXPECT_EQ(editor->params.comment->getType(), 0);
    EXPECT_NEAR(editor->params.outerColor.blue, 0.8, 1e-6);
    EXPECT_NEAR(editor->params.innerColor.blue, 0.95, 1e-6);
    EXPECT_TRUE(editor->params.editable && editor->params.canBeDeleted);
    editor->close();
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out("closed.pdf")), PVSaveResult::kNotModified);
    editor = nullptr;
    tap(0, nx, ny);
    ASSERT_TRUE(editor);
    editor->remove();
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
    const std::string deleted = out("deleted.pdf");
    ASSERT_EQ(saveModifiedDocumentTo(doc.get(), deleted), PVSaveResult::kSaved);
    const auto gone = LoadSaved(deleted);
    ASSERT_TRUE(gone);
    const std::vector<Note> left = NewNotes(*gone, refsBefore);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].ref, free->ref);
    EXPECT_EQ(FirstPageAnnotRefs(*gone).size(), refsBefore.size() + 2);  // the other note and its popup
  });
  RecordProperty("sessions", sessions);
  RecordProperty("reopened", reopened);
  EXPECT_GT(reopened, sessions / 2);
}

}  // namespace
}  // namespace talvoreader::testing
