// The sticky note tool: a tap places an 18 x 18 yellow note with its top-left corner at the tapped
// whole page point (inside the crop box near its edges), written in the popup editor with the author
// and the content when they are not empty; a tap while the editor is open only closes it; the
// long-press menu's command only when idle; the operations by the document's permissions; and the
// note's size kept on screen (the icon as its minimum, a move keeping its own size).
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "StickyNoteTestSupport.h"

namespace talvoreader::testing {
namespace {

class PVStickyNoteCommentHandlerIOSTest : public StickyNoteFixture {
 protected:
  // The new notes of page 0 of the document saved now (Contents and T "-" when absent).
  struct Note {
    std::vector<double> rect, color;
    std::string contents, author;
    bool popup;
  };
  std::vector<Note> newNotes(const std::string& name) {
    const std::string out = (dir.path / name).string();
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
    mira::testkit::CorpusFile f;
    f.path = out;
    std::vector<Note> notes;
    const auto q = mira::testkit::QpdfDocument::Load(f);
    if (!q) return notes;
    for (const auto& ref : q->Get(q->Page(0), "/Annots")) {
      const nlohmann::json& a = q->Resolve(ref);
      if (q->Get(a, "/Subtype") != "/Text") continue;
      if (mira::testkit::QpdfDocument::Text(q->Get(a, "/Contents")) == "Note" || !q->Get(a, "/IRT").is_null()) continue;
      Note n;
      for (const auto& v : q->Get(a, "/Rect")) n.rect.push_back(v.get<double>());
      for (const auto& v : q->Get(a, "/C")) n.color.push_back(v.get<double>());
      n.contents = a.contains("/Contents") ? mira::testkit::QpdfDocument::Text(q->Get(a, "/Contents")) : "-";
      n.author = a.contains("/T") ? mira::testkit::QpdfDocument::Text(q->Get(a, "/T")) : "-";
      n.popup = q->Get(q->Get(a, "/Popup"), "/Subtype") == "/Popup";
      notes.push_back(n);
    }
    return notes;
  }
};

TEST_F(PVStickyNoteCommentHandlerIOSTest, ANoteWhereTheToolTaps) {
  struct Row {
    const char* name;
    bool cropped;
    double x, y, zoom;
    std::optional<std::string> author;
    std::string content;
    std::vector<double> rect;
    std::string contents, t;
  } rows[] = {
      {"fractions cut toward zero", false, 100.7, 200.2, 10, "Zoë", "Été\nhiver", {100, 182, 118, 200}, "Été\nhiver", "Zoë"},
      {"empty content: no Contents", false, 300, 400, 1, "Ann", "", {300, 382, 318, 400}, "-", "Ann"},
      {"empty author: no T", false, 300, 400, 1, "", "x", {300, 382, 318, 400}, "x", "-"},
      {"right edge: moved left", false, 605, 400, 1, "Ann", "x", {594, 382, 612, 400}, "x", "Ann"},
      {"lower right corner: moved in", false, 611, 3, 1, "Ann", "x", {594, 0, 612, 18}, "x", "Ann"},
      {"crop box corner: moved in", true, 398, 62, 1, "Ann", "x", {382, 60, 400, 78}, "x", "Ann"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(row.cropped ? CroppedPagePdf() : AnnotatedPdf({CommentFixturePage()}));
    view->setZoomAndScrollOffset(row.zoom, 0, 0);
    QorPrefs::shared().set_commentAuthor(row.author);
    editor = nullptr;
    ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
    const zq::RealPoint g = view->pagePointToGalley({row.x, row.y}, 0);
    sticky().handleTap(nullptr, {int32_t(std::lround(g.x)), int32_t(std::lround(g.y))}, 0, true);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->params.comment, nullptr);
    editor->save(row.content);
    EXPECT_TRUE(view->getAnalyticsFlagStatus(kAnalyticsStickyNoteAdded));
    EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
    const std::vector<Note> notes = newNotes("note.pdf");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rect, row.rect);
    EXPECT_EQ(notes[0].color, (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(notes[0].contents, row.contents);
    EXPECT_EQ(notes[0].author, row.t);
    EXPECT_TRUE(notes[0].popup);
  }
}

TEST_F(PVStickyNoteCommentHandlerIOSTest, PlaceNoteKeepsTheSquareInsideTheCropBox) {
  const QorPageGeometry box{50, 60, 400, 500, 0}, narrow{0, 0, 10, 10, 0};
  struct Row {
    double x, y;
    const QorPageGeometry* crop;
    QorRealRect want;
  } rows[] = {
      {100, 200, &box, {100, 182, 118, 200}},
      {395, 200, &box, {382, 182, 400, 200}},
      {10, 600, &box, {50, 482, 68, 500}},
      {200, 65, &box, {200, 60, 218, 78}},
      {5, 5, &narrow, {0, -8, 18, 10}},  // a box narrower than a note: left and top edges kept
      {700, -5, nullptr, {700, -23, 718, -5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.x << "," << r.y);
    EXPECT_EQ(PVStickyNoteCommentHandler::placeNote(r.x, r.y, r.crop), r.want);
  }
}

TEST_F(PVStickyNoteCommentHandlerIOSTest, ATapWhileTheEditorIsOpenOnlyClosesIt) {
  show(AnnotatedPdf({CommentFixturePage()}));
  ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
  tap(0, 300, 300);
  ASSERT_TRUE(editor);
  const QorPoint first = sticky().pendingPoint();
  tap(0, 400, 400);
  EXPECT_EQ(editors.size(), 1u);
  EXPECT_EQ(popup().popupViewController(), nullptr);
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
  EXPECT_EQ(sticky().pendingPoint().x, first.x);
  EXPECT_EQ(sticky().pendingPoint().y, first.y);
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "none.pdf").string()), PVSaveResult::kNotModified);
}

TEST_F(PVStickyNoteCommentHandlerIOSTest, AddStickyNoteOnlyWhenIdle) {
  struct Row {
    const char* name;
    int32_t busyTool;  // 8: idle
    bool started;
  } rows[] = {{"idle", kCommentToolNone, true}, {"ink under way", kCommentToolInk, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(AnnotatedPdf({CommentFixturePage()}));
    editors.clear();
    if (row.busyTool != kCommentToolNone) {
      ASSERT_TRUE(cm().setActiveTool(row.busyTool));
    }
    sticky().addStickyNote(galley(0, 250.5, 260.9), 0);
    EXPECT_EQ(!editors.empty(), row.started);
    if (row.started) {
      EXPECT_EQ(sticky().pendingPage(), 0);
      EXPECT_EQ(sticky().pendingPoint().x, 250);
      EXPECT_EQ(cm().getActiveToolType(), kCommentToolStickyNote);
      editor->cancel();
    }
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
  }
}

TEST_F(PVStickyNoteCommentHandlerIOSTest, OperationsFollowThePermissions) {
  struct Row {
    const char* name;
    bool readOnly;
    uint32_t ops;
  } rows[] = {{"editable", false, kCommentOpMoveOnly | kCommentOpDelete | kCommentOpOpenNote}, {"read only", true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = (dir.path / (std::string("perm") + std::to_string(++opened) + ".pdf")).string();
    WriteFile(file, AnnotatedPdf({CommentFixturePage()}));
    sharedApp().readOnlyPaths.clear();
    if (row.readOnly) sharedApp().readOnlyPaths.insert(file);
    close();
    openPath(file);
    attachController();
    EXPECT_EQ(sticky().getSupportedOperations(nullptr), row.ops);
    sharedApp().readOnlyPaths.clear();
  }
}

TEST_F(PVStickyNoteCommentHandlerIOSTest, TheNoteIconIsTheSmallestSizeOnScreen) {
  // An icon of 23 x 27 points on a screen of scale 2.
  struct Row {
    QorRect in, out;
  } rows[] = {
      {{10, 10, 40, 40}, {10, 10, 56, 64}},
      {{10, 10, 70, 80}, {10, 10, 70, 80}},
      {{10, 10, 100, 40}, {10, 10, 56, 64}},  // wide enough but too low
  };
  for (const Row& r : rows) {
    QorRect rect = r.in;
    PVStickyNoteCommentHandlerIOS::fitRectToIcon(rect, {23, 27}, 2);
    EXPECT_EQ(std::vector<int32_t>({rect.x0, rect.y0, rect.x1, rect.y1}),
              std::vector<int32_t>({r.out.x0, r.out.y0, r.out.x1, r.out.y1}));
  }
  // A negative icon size keeps the rectangle normalised.
  QorRect flipped{10, 10, 12, 12};
  PVStickyNoteCommentHandlerIOS::fitRectToIcon(flipped, {-5, 5}, 2);
  EXPECT_EQ(std::vector<int32_t>({flipped.x0, flipped.y0, flipped.x1, flipped.y1}),
            std::vector<int32_t>({0, 10, 10, 20}));
}

TEST_F(PVStickyNoteCommentHandlerIOSTest, AMovedNoteKeepsItsSize) {
  show(AnnotatedPdf({CommentFixturePage()}));
  PVComment* note = hit(0, 110, 610);
  ASSERT_NE(note, nullptr);
  QorRect out;
  // Asked for a larger rectangle at another place: the note's own 20 x 20 at the new origin.
  sticky().pageRectToGalleyRect(out, note, {200, 300, 260, 390});
  const QorPoint a = galley(0, 200, 320), b = galley(0, 220, 300);
  EXPECT_EQ(std::vector<int32_t>({out.x0, out.y0, out.x1, out.y1}), std::vector<int32_t>({a.x, a.y, b.x, b.y}));
  cm().releaseHitComment();
}

}  // namespace
}  // namespace talvoreader::testing
