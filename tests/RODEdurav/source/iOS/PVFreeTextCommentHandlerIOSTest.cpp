// The free-text tool on a fixture page: the box of a new comment (the width cap, the right edge,
// the room for the first character, the rotation, the page's bottom), the creation dictionary, the
// editor's life (gestures, Save, Cancel, a tap that closes it, an empty Save, a document that does
// not let comments be changed), edits of an existing comment (text, size, colour, move), the real
// measurer against the Helvetica metrics and across zooms, and the host's bitmap generator lent to
// the engine for one call only.
#include <cmath>
#include <cstdio>
#include <random>
#include <regex>

#include "FreeTextTestSupport.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "platform/graphics/Font.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFComment.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/StreamData.h"

namespace talvoreader::testing {
namespace {

// A free text of the document as the engine holds it now.
struct FreeText {
  // Corners are put in order when this is filled, so x0 <= x1 and y0 <= y1 whatever order the file
  // holds them in, and y1 is the top edge on an unrotated page.
  QorRealRect rect;
  std::string contents, author, da, intent, appearance;
  // These tell a missing key from an empty one. The strings above are read with "" as the default,
  // so on their own they look the same in both cases.
  bool hasContents = false, hasAuthor = false;
  // The text shown, line by line, and the baselines, from the appearance.
  std::vector<std::string> shown;
  // The second operand of each Td as written. Td moves relative to the start of the previous line,
  // so only the first entry can be compared with a page position; the later ones are steps.
  std::vector<double> baselines;
};

// Reads the comments on the document's background thread and waits for it, which is why the lambda
// may fill a local by reference. The result is empty when the document is not a PDF or has no
// comment manager, so callers check the size before they index.
std::vector<FreeText> FreeTextsOf(QorDocument* doc, QorPageNum page) {
  std::vector<FreeText> out;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(doc, [&] {
    vellodoc::EngineEntry entry;
    auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
    if (!pdf || !pdf->commentManager()) return;
    // Populates the list only for a page not read yet; otherwise the comments the engine already
    // holds are used, with the changes made to them in memory.
    if (!pdf->commentManager()->pageRead(page)) pdf->commentManager()->populatePDFCommentListFromDocument(page);
    for (const auto& c : pdf->commentManager()->commentsOfPage(page)) {
      auto* p = dynamic_cast<vellodoc::PDFComment*>(c.get());
      if (!p || p->getSubtype() != kCommentToolFreeText) continue;
      FreeText f;
      const auto r = p->getRect();
      f.rect = {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
      f.hasContents = p->dictionary().Has("Contents");
      f.hasAuthor = p->dictionary().Has("T");
      f.contents = p->getString("Contents", "");
      f.author = p->getString("T", "");
      f.da = p->getString("DA", "");
      const auto it = p->dictionary().Get("IT");
      f.intent = it.IsName() ? std::string(it.AsName().bytes()) : "";
      // A comment with no appearance keeps empty appearance, shown and baselines; the matching
      // below then finds nothing.
      if (p->dictionary().Has("AP")) {
        const auto n = p->dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N");
        const std::vector<uint8_t> data = velloria::pdf::store::ReadStreamData(n, 1 << 22);
        f.appearance.assign(data.begin(), data.end());
      }
      // Td gives the line positions and Tj the text. The Tj pattern takes only hex strings with
      // upper-case digits, so a literal string in parentheses would not show up in the lines.
      static const std::regex td(R"(([-0-9.e]+) ([-0-9.e]+) Td)"), tj(R"(<([0-9A-F]*)> Tj)");
      for (auto m = std::sregex_iterator(f.appearance.begin(), f.appearance.end(), td); m != std::sregex_iterator(); ++m)
        f.baselines.push_back(std::stod((*m)[2]));
      for (auto m = std::sregex_iterator(f.appearance.begin(), f.appearance.end(), tj); m != std::sregex_iterator(); ++m)
      {
        std::string line;
        const std::string hex = (*m)[1];
        // Each pair of digits becomes one byte: <48656C6C6F> reads as "Hello". The bytes are codes
        // of the font's encoding, not UTF-8, so shown can be compared directly with ASCII text but
        // not with accented letters.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) line += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        f.shown.push_back(line);
      }
      out.push_back(f);
    }
  });
  return out;
}

// Blue text with fixed metrics. The expected boxes rest on them: one line is 15 high and the box
// adds 5, so "Hi" with its top at 700 reaches down to 680. Changing the default line height shifts
// most rows of the box test.
QorFontInfo Helvetica(float size = 16, float lineHeight = 15) {
  QorFontInfo f;
  f.name = zq::String("Helvetica");
  f.size = size;
  f.blue = 1;
  f.lineHeight = lineHeight;
  f.descender = -4;
  return f;
}

// One page without annotations for each rotation given, so {0} is a single upright page.
std::string BlankPages(std::vector<int> rotations) {
  std::vector<AnnotPageSpec> pages;
  for (int r : rotations) pages.push_back({{}, r});
  return AnnotatedPdf(pages);
}

class PVFreeTextCommentHandlerIOSTest : public FreeTextFixture {
 protected:
  std::vector<FreeText> texts(QorPageNum page = 0) { return FreeTextsOf(doc.get(), page); }
  int cannotEdit = 0;
  // Kept so that TearDown can remove the observer. Its handler captures the fixture, so it must
  // not stay registered once the fixture is gone.
  mira::platform::Ref<mira::platform::Object> cannotEditToken;
  void SetUp() override {
    FreeTextFixture::SetUp();
    cannotEditToken = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        PVCommentManagerIOSNotifications::notificationAlertUserCannotEdit(), nullptr,
        [this](const mira::platform::Notification&) { ++cannotEdit; });
  }
  // The observer goes first, while the fixture it points to is still whole.
  void TearDown() override {
    mira::platform::NotificationCenter::defaultCenter().removeObserver(cannotEditToken.get());
    FreeTextFixture::TearDown();
  }
};

// The name is printed with a failure, since the callers run through tables of rows and the line
// number alone would not tell which row failed.
void ExpectRect(const QorRealRect& got, const QorRealRect& want, const std::string& name, double tolerance = 0.01) {
  EXPECT_NEAR(got.x0, want.x0, tolerance) << name;
  EXPECT_NEAR(got.y0, want.y0, tolerance) << name;
  EXPECT_NEAR(got.x1, want.x1, tolerance) << name;
  EXPECT_NEAR(got.y1, want.y1, tolerance) << name;
}

TEST_F(PVFreeTextCommentHandlerIOSTest, TheBoxOfANewComment) {
  const double w = 0.944 * 16;  // "W" in Helvetica at 16
  std::string tall;
  for (int i = 0; i < 60; ++i) tall += "a\n";
  struct Row {
    const char* name;
    std::string text;
    QorPoint at;
    int32_t width;
    QorRealRect box;
    double tolerance = 0.01;  // the page's own box comes through whole view pixels
    bool cropped = false;
  } const rows[] = {
      {"the width is capped at 340", "Hi", {100, 700}, 500, {100, 680, 440, 700}},
      {"the box ends at the right edge", "Hi", {500, 700}, 200, {500, 680, 612, 700}},
      {"no room for the first character: the box grows left", "W", {100, 700}, 3,
       {100 - (w + 5), 680, 100 - (w + 5) + std::trunc(3 + w + 5), 700}},
      {"too near the left edge to grow", "W", {10, 700}, 3, {10, 680, 13, 700}},
      {"empty contents: a box 5 high", "", {100, 700}, 50, {100, 695, 150, 700}},
      {"below the page's bottom: moved up", "Hi", {100, 10}, 50, {100, 5, 150, 25}},
      {"taller than the page: across its width, inside its margins", tall, {100, 700}, 50, {5, 5, 607, 792}, 1.0},
      {"below a cropped page's bottom: moved up over it", "Hi", {100, 70}, 50, {100, 65, 150, 85}, 1.0, true},
      {"taller than a cropped page: inside its own edges", tall, {100, 480}, 50, {55, 65, 395, 500}, 1.0, true},
  };
  for (const Row& row : rows) {
    // A new document for each row, so exactly one free text is expected each time and no earlier
    // row's comment can be taken for it.
    show(row.cropped ? CroppedPagePdf() : BlankPages({0}));
    freeText().createFreeTextComment(zq::String(row.text.c_str()), zq::String("Ann"), row.at, 0, row.width, 0,
                                     Helvetica());
    settle();
    const std::vector<FreeText> made = texts();
    ASSERT_EQ(made.size(), 1u) << row.name;
    ExpectRect(made[0].rect, row.box, row.name, row.tolerance);
  }
}

// The point (100, 200) is a corner of every box, and the 50 by 25 size is measured as the reader
// sees the page. At 90 and 270 the sides therefore swap in page coordinates: 25 along x and 50
// along y. The rotation decides to which side of the point the box extends; at 180 it lies left of
// it and above it in page units.
TEST_F(PVFreeTextCommentHandlerIOSTest, TheTopLeftCornerAsThePageIsShown) {
  struct Row {
    int rotation;
    QorRealRect box;
  } const rows[] = {{0, {100, 175, 150, 200}}, {90, {100, 200, 125, 250}}, {180, {50, 200, 100, 225}},
                    {270, {75, 150, 100, 200}}};
  for (const Row& row : rows)
    ExpectRect(PVFreeTextCommentHandler::boxForRotation(row.rotation, 100, 200, 50, 25), row.box,
               std::to_string(row.rotation));
}

// All four combinations of empty and filled texts. An empty text must leave its key out
// altogether, while the intent and the default appearance are written in every case.
TEST_F(PVFreeTextCommentHandlerIOSTest, TheCreationDictionaryLeavesOutEmptyTexts) {
  struct Row {
    const char *contents, *author;
  } const rows[] = {{"Text", "Ann"}, {"", "Ann"}, {"Text", ""}, {"", ""}};
  for (const Row& row : rows) {
    show(BlankPages({0}));
    QorFontInfo red = Helvetica(12);
    // Blue is cleared because the helper sets it; otherwise the colour would come out as 1 0 1.
    red.red = 1, red.blue = 0;
    freeText().createFreeTextComment(zq::String(row.contents), zq::String(row.author), {100, 700}, 0, 100, 0, red);
    settle();
    const std::vector<FreeText> made = texts();
    ASSERT_EQ(made.size(), 1u);
    const std::string name = std::string(row.contents) + "/" + row.author;
    EXPECT_EQ(made[0].hasContents, *row.contents != 0) << name;
    EXPECT_EQ(made[0].hasAuthor, *row.author != 0) << name;
    EXPECT_EQ(made[0].author, row.author) << name;
    EXPECT_EQ(made[0].intent, "FreeTextTypewriter") << name;
    EXPECT_EQ(made[0].da, "/Helv 12 Tf 1 0 0 rg") << name;
  }
}

TEST_F(PVFreeTextCommentHandlerIOSTest, TheEditorHoldsTheGesturesUntilItCloses) {
  show(BlankPages({0}));
  int shown = 0, dismissed = 0;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  auto a = center.addObserverForName(PVCommentsNotifications::popUpShown(), nullptr,
                                     [&](const mira::platform::Notification&) { ++shown; });
  auto b = center.addObserverForName(PVCommentsNotifications::popUpDismissed(), nullptr,
                                     [&](const mira::platform::Notification&) { ++dismissed; });
  // The state while an editor is open, and the all-zero state every way of closing it must
  // restore. A count that stays up after Save, Cancel or a tap would show here as a hold never
  // given back.
  const std::array<int32_t, 6> held{1, 0, 1, 1, 1, 1}, free{};

  // Save with text: one comment, the tool left.
  ASSERT_TRUE(tapWithTool(0, 100, 700));
  EXPECT_EQ(counters(), held);
  EXPECT_EQ(textEditor->params.type, 5);
  // A null comment marks a new one; an edit of an existing comment passes that comment instead.
  EXPECT_EQ(textEditor->params.comment, nullptr);
  EXPECT_EQ(textEditor->controller->view()->superview(), docController->view());
  textEditor->type("First line");
  textEditor->save();
  EXPECT_EQ(counters(), free);
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_EQ(texts().size(), 1u);

  // Cancel, a tap while the editor is open, and Saves with nothing to see create nothing.
  ASSERT_TRUE(tapWithTool(0, 100, 500));
  textEditor->type("dropped");
  textEditor->cancel();
  EXPECT_EQ(counters(), free);
  ASSERT_TRUE(tapWithTool(0, 100, 500));
  tap(0, 300, 300);
  EXPECT_EQ(counters(), free);
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_FALSE(freeText().dismissEditor()) << "a second dismissal does nothing";
  // Text made only of spaces, tabs and line breaks counts as empty too.
  for (const char* empty : {"", " \n\t "}) {
    ASSERT_TRUE(tapWithTool(0, 100, 500));
    textEditor->type(empty);
    textEditor->save();
    EXPECT_EQ(counters(), free);
    EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  }
  EXPECT_EQ(texts().size(), 1u) << "only the first Save made a comment";
  // Five editors were opened: the Save with text, the Cancel, the tap outside and the two empty
  // Saves. The extra dismissEditor call returns false and must post nothing, so the dismissals
  // come to five as well.
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(dismissed, 5);
  center.removeObserver(a.get());
  center.removeObserver(b.get());
}

TEST_F(PVFreeTextCommentHandlerIOSTest, ADocumentThatCannotBeChangedOpensNoEditor) {
  const std::string file = (dir.path / "readonly.pdf").string();
  WriteFile(file, BlankPages({0}));
  // The path is marked before the file is opened, so the document is read-only from the start.
  sharedApp().readOnlyPaths.insert(file);
  close();
  openPath(file);
  attachController();
  EXPECT_EQ(freeText().getSupportedOperations(nullptr), 0u);
  // Choosing the tool still succeeds on such a document. The refusal comes from beginCreation,
  // which posts the notice, opens no editor and puts the tool away.
  ASSERT_TRUE(cm().setActiveTool(kCommentToolFreeText));
  freeText().beginCreation({100, 700}, 0);
  EXPECT_EQ(editorsOpened, 0);
  EXPECT_EQ(cannotEdit, 1);
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
  sharedApp().readOnlyPaths.clear();
}

TEST_F(PVFreeTextCommentHandlerIOSTest, OperationsFollowThePermissions) {
  show(BlankPages({0}));
  // The whole mask is compared, so an operation gained fails the test just as one lost does.
  EXPECT_EQ(freeText().getSupportedOperations(nullptr), 0x135u);
}

// The metrics are checked by range because they come from the platform's font. The ranges suit a
// text size of 16 in page units; values scaled to screen pixels could fall outside them.
TEST_F(PVFreeTextCommentHandlerIOSTest, TheDefaultFontMetricsAreDocumentUnits) {
  show(BlankPages({0}));
  const QorFontInfo f = freeText().currentFontInfo();
  EXPECT_EQ(f.name.view(), "Helvetica");
  EXPECT_GT(f.lineHeight, 14);
  EXPECT_LT(f.lineHeight, 24);
  EXPECT_LT(f.descender, 0);
  EXPECT_GT(f.descender, -8);

  // An edit saved before any moving view was made stays inside its box.
  create(0, 100, 700, "Hello");
  PVComment* c = hit(0, 110, 690);
  ASSERT_TRUE(c);
  QorRealRect r;
  c->getRect(r);
  freeText().editText(c, freeText().pageRectToViewRect(r, 0));
  ASSERT_TRUE(textEditor);
  textEditor->type("Hello\nHell");
  textEditor->save();
  settle();
  const std::vector<FreeText> made = texts();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].shown, (std::vector<std::string>{"Hello", "Hell"})) << made[0].appearance;
  ASSERT_FALSE(made[0].baselines.empty()) << made[0].appearance;
  double y = 0;
  for (double d : made[0].baselines) {
    y = d;  // the first is absolute, the next ones are relative to it
    break;
  }
  // The baseline from the appearance is compared directly with the page rectangle, so the
  // appearance is expected to use page coordinates. A line height or descender in the wrong unit
  // would push the text out of its box.
  EXPECT_GT(y, made[0].rect.y0) << made[0].appearance;
  EXPECT_LT(y, made[0].rect.y1) << made[0].appearance;
}

// The changes build on one another: the re-wrapped box is the starting point for the larger font,
// and the recoloured one for the text edit. Reordering the steps changes what each comparison
// means.
TEST_F(PVFreeTextCommentHandlerIOSTest, ChangesOfAnExistingComment) {
  show(BlankPages({0}));
  create(0, 100, 700, "one two three four five six");
  std::vector<FreeText> made = texts();
  ASSERT_EQ(made.size(), 1u);
  const QorRealRect first = made[0].rect;
  EXPECT_EQ(made[0].shown.size(), 1u);
  EXPECT_EQ(made[0].da, "/Helv 16 Tf 0 0 1 rg");

  // Finds the comment again before each change, by pressing 3 units inside its original top-left
  // corner. This works only as long as every change keeps that corner in place. Pending work is
  // settled and the old selection dropped first, so the press starts from a clean state.
  auto select = [&]() -> PVComment* {
    settle();
    cm().deActivateCommentAndTool();
    return press(0, first.x0 + 3, first.y1 - 3);
  };

  // A narrower box re-wraps into more lines and never grows past its text.
  PVComment* c = select();
  ASSERT_TRUE(c);
  QorRealRect narrow = first;
  narrow.x1 = first.x0 + 60;
  // Offers a height of 400, far more than the text needs, to show that the box shrinks to its
  // lines.
  narrow.y0 = first.y1 - 400;
  freeText().moveComment(freeText().pageRectToViewRect(narrow, 0), c, true);
  settle();
  made = texts();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_GT(made[0].shown.size(), 2u);
  EXPECT_NEAR(made[0].rect.x1 - made[0].rect.x0, 60, 1);
  EXPECT_LT(made[0].rect.y1 - made[0].rect.y0, 400) << "no taller than its text";
  EXPECT_NEAR(made[0].rect.y1, first.y1, 1) << "the top stays";
  const QorRealRect wrapped = made[0].rect;

  // A larger font makes the box taller; a colour reaches /DA.
  c = select();
  ASSERT_TRUE(c);
  freeText().setFontSize(c, 22, freeText().pageRectToViewRect(wrapped, 0));
  settle();
  made = texts();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_GT(made[0].rect.y1 - made[0].rect.y0, wrapped.y1 - wrapped.y0);
  // Only the size is matched, so the resource name of the font may differ after the change.
  EXPECT_NE(made[0].da.find(" 22 Tf"), std::string::npos) << made[0].da;
  c = select();
  ASSERT_TRUE(c);
  freeText().setColor(c, 1, 0, 0, freeText().pageRectToViewRect(made[0].rect, 0));
  settle();
  made = texts();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].da.find("1 0 0 rg"), std::string::npos) << made[0].da;

  // Editing the text keeps the top-left corner and the width; the height follows the text.
  const QorRealRect before = made[0].rect;
  c = select();
  ASSERT_TRUE(c);
  edit().editText();
  ASSERT_TRUE(textEditor);
  EXPECT_EQ(textEditor->params.comment, c);
  textEditor->type("short");
  textEditor->save();
  settle();
  made = texts();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].contents, "short");
  EXPECT_EQ(made[0].shown, std::vector<std::string>{"short"});
  EXPECT_NEAR(made[0].rect.x0, before.x0, 1);
  EXPECT_NEAR(made[0].rect.x1, before.x1, 1);
  EXPECT_NEAR(made[0].rect.y1, before.y1, 1);
  EXPECT_LT(made[0].rect.y1 - made[0].rect.y0, before.y1 - before.y0);
  EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
}

TEST_F(PVFreeTextCommentHandlerIOSTest, ChangesPostedWhileTheRunnablesRunApplyInOrder) {
  show(BlankPages({0}));
  create(0, 100, 700, "moving text");
  const QorRealRect first = texts()[0].rect;
  PVComment* c = press(0, first.x0 + 3, first.y1 - 3);
  ASSERT_TRUE(c);
  // Moves and a colour posted one after the other, the UI thread going on while the document
  // thread applies them; the last ones win.
  QorRect at = freeText().pageRectToViewRect(first, 0);
  // Each move carries a full rectangle, not a step, so the last one alone decides the place: 20
  // times 2 is 40 view pixels from the start on both axes. The colour call passes that same final
  // rectangle; an older one could put the comment back.
  for (int i = 0; i < 20; ++i) {
    at = {at.x0 + 2, at.y0 + 2, at.x1 + 2, at.y1 + 2};
    freeText().moveComment(at, c, false);
  }
  freeText().setColor(c, 0, 0.5f, 0, at);
  settle();
  const std::vector<FreeText> made = texts();
  ASSERT_EQ(made.size(), 1u);
  // Converted back from view pixels to page units, hence the tolerance of 1 for the rounding on
  // the way.
  const QorRealRect expected = freeText().viewRectToPageRect(at, 0);
  EXPECT_NEAR(made[0].rect.x0, expected.x0, 1);
  EXPECT_NEAR(made[0].rect.y1, expected.y1, 1);
  EXPECT_EQ(made[0].da, "/Helv 16 Tf 0 0.5 0 rg");
}

// Helvetica's advances (thousandths of an em).
const std::pair<const char*, int> kHelvetica[] = {
    {"a", 556}, {"b", 556}, {"c", 500}, {"e", 556}, {"f", 278}, {"i", 222}, {"m", 833}, {"r", 333},
    {"s", 500}, {"t", 278}, {"w", 722}, {"A", 667}, {"C", 722}, {"M", 833}, {"W", 944}, {"0", 556},
    {" ", 278}, {".", 278}, {",", 278}, {"\xC3\xA9", 556}, {"\xC3\xBC", 556}, {"\xC3\x9F", 611},
};

TEST_F(PVFreeTextCommentHandlerIOSTest, WidthsFollowTheHelveticaMetrics) {
  show(BlankPages({0}));
  view->setZoomAndScrollOffset(1.0, 0, 0);
  settle();
  // For "a" the width expected is 556 * 16 / 1000 = 8.896, within half a percent. The accented
  // letters are two bytes of UTF-8 but one character, so measuring byte by byte would fail on
  // them.
  for (const auto& [ch, advance] : kHelvetica) {
    const double got = freeText().measureText(zq::String(ch), 16).width;
    EXPECT_NEAR(got, advance * 16 / 1000.0, advance * 16 / 1000.0 * 0.005) << ch;
  }
}

TEST_F(PVFreeTextCommentHandlerIOSTest, LinesAreTheSameAtEveryZoom) {
  show(BlankPages({0}));
  const char* words[] = {"the", "Grüße", "été", "a", "typewriter", "comment", "x", "Lorem", "ipsum", "à",
                         "WWW", "illicit", "mmm", "Crème", "brûlée", "42,"};
  // The fixed seed gives the same 200 paragraphs, of 3 to 32 words each, on every run, so a
  // failing paragraph number can be reproduced.
  std::mt19937 random(7);
  std::vector<std::string> paragraphs;
  for (int p = 0; p < 200; ++p) {
    std::string s;
    const int n = 3 + int(random() % 30);
    for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + words[random() % std::size(words)];
    paragraphs.push_back(s);
  }
  std::vector<std::vector<std::string>> reference;
  std::vector<std::vector<float>> referenceWidths;
  // The view sizes of zoom 0.5, 1, 2 and 4: the available width and the font size scale alike.
  const double unit = freeText().viewSize(1);
  // Zoom 1 must come first: it fills the reference that the other zooms are compared with by
  // paragraph index.
  for (const double zoom : {1.0, 0.5, 2.0, 4.0}) {
    for (size_t p = 0; p < paragraphs.size(); ++p) {
      vqt::Vector lines(0, 10), widths(0, 10);
      // The widths run from 120 to 237 document units in steps of 3, so that the breaks fall at
      // many different places in the words.
      const auto width = static_cast<float>((120 + 3 * (p % 40)) * unit * zoom);
      const auto size = static_cast<float>(16 * unit * zoom);
      freeText().layoutTextLines(zq::String(paragraphs[p].c_str()), width, lines, size);
      freeText().getLinesCharacterWidths(lines, widths, size);
      std::vector<std::string> got;
      std::vector<float> gotWidths;
      for (size_t i = 0; i < lines.length(); ++i) {
        got.emplace_back(vqt::Value::toString(lines.get(i)).view());
        const vqt::Vector line = vqt::Vector::cast(widths.get(i));
        // Dividing by the zoom brings the width back to the scale of the reference; a character
        // 8.9 wide at zoom 1 is 35.6 at zoom 4.
        for (size_t k = 0; k < line.length(); ++k) gotWidths.push_back(float(line.get(k).toFloat() / zoom));
      }
      if (zoom == 1.0) {
        reference.push_back(got);
        referenceWidths.push_back(gotWidths);
        continue;
      }
      EXPECT_EQ(got, reference[p]) << "zoom " << zoom << " paragraph " << p;
      // Stops here on a different count, since the loop below uses one index for both lists.
      ASSERT_EQ(gotWidths.size(), referenceWidths[p].size());
      for (size_t k = 0; k < gotWidths.size(); ++k)
        EXPECT_NEAR(gotWidths[k], referenceWidths[p][k], 0.002) << "zoom " << zoom << " paragraph " << p;
    }
  }
}

// A generator that records its life.
struct Life {
  // Lives outside the generator because the destructor still counts in it; it must outlast every
  // generator made.
  int made = 0, destroyed = 0, generated = 0;
  std::string text;
};
// Stands in for the host's text drawing. It records the text and the calls, ignores the font,
// colour and layout settings, and returns a plain black bitmap.
class RecordingGenerator final : public zqdoc::BitmapAppearanceGenerator {
 public:
  explicit RecordingGenerator(Life* life) : life_(life) { ++life_->made; }
  ~RecordingGenerator() override { ++life_->destroyed; }
  void setText(const zq::String& t) override { life_->text = std::string(t.view()); }
  void setFont(const zq::String&, float) override {}
  void setAlignment(int) override {}
  void setColor(float, float, float) override {}
  void setInsets(float, float, float, float) override {}
  void setCombCount(int) override {}
  void generateBitmap(int32_t w, int32_t h, int32_t, bool, bool) override {
    ++life_->generated;
    // Three bytes for each pixel, all zero. The pointer handed out by getBitmapData is into this
    // buffer and holds only until the next generateBitmap call.
    rgb_.assign(size_t(w) * size_t(h) * 3, 0);
  }
  const uint8_t* getBitmapData() override { return rgb_.data(); }
  size_t getBitmapDataLength() override { return rgb_.size(); }

 private:
  Life* life_;
  std::vector<uint8_t> rgb_;
};

TEST_F(PVFreeTextCommentHandlerIOSTest, TheHostGeneratorLivesForOneCall) {
  auto life = std::make_shared<Life>();
  PVFreeTextCommentHandler::setBitmapGeneratorFactory(
      [life] { return std::make_unique<RecordingGenerator>(life.get()); });
  show(BlankPages({0}));
  const std::string arabic = "\u0645\u0631\u062d\u0628\u0627";
  create(0, 100, 700, arabic);
  // The factory is shared by all handlers, so it is taken out before the checks; a failed ASSERT
  // would otherwise leave it in place for later tests.
  PVFreeTextCommentHandler::setBitmapGeneratorFactory(nullptr);
  EXPECT_EQ(life->made, 1);
  EXPECT_EQ(life->destroyed, 1);
  EXPECT_EQ(life->generated, 1);
  EXPECT_EQ(life->text, arabic);
  const std::vector<FreeText> made = texts();
  ASSERT_EQ(made.size(), 1u);
  // Do paints an external object, which shows that the appearance draws the bitmap instead of
  // setting the text with a font.
  EXPECT_NE(made[0].appearance.find(" Do"), std::string::npos) << made[0].appearance;
}

TEST_F(PVFreeTextCommentHandlerIOSTest, TheMovingViewDrawsAtTheZoom) {
  show(BlankPages({0}));
  create(0, 100, 700, "Zoomed");
  PVComment* c = press(0, 103, 697);
  ASSERT_TRUE(c);
  auto* v = dynamic_cast<PVFreeTextPlatformView*>(freeText().getViewForMoveResize(c));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->content(), "Zoomed");
  EXPECT_FLOAT_EQ(v->fontSize(), 16);
  // The content and fontSize stay in document units, while pointSize follows the zoom at once,
  // with no settle in between. Dividing by the screen scale turns pixels into points. The second
  // check shows that docLengthToView with true gives the length without the zoom.
  for (const double zoom : {1.0, 2.0}) {
    view->setZoomAndScrollOffset(zoom, 0, 0);
    EXPECT_NEAR(v->pointSize(), 16 * view->docLengthToView(1, false) / zqdev::mainScreenScale(), 1e-9);
    EXPECT_NEAR(v->pointSize() / zoom, v->fontSize() * view->docLengthToView(1, true) / zqdev::mainScreenScale(),
                1e-6);
  }
  // A font name the platform lacks draws in the default appearance font, and the later layouts
  // of the comment measure with it.
  QorFontInfo missing = Helvetica(12);
  missing.name = zq::String("NoSuchFont-Regular");
  auto* other = dynamic_cast<PVFreeTextPlatformView*>(freeText().createPlatformTextView(zq::String("x"), missing));
  ASSERT_TRUE(other);
  const auto helvetica = mira::platform::Font::fontWithName("Helvetica", 12);
  ASSERT_TRUE(helvetica);
  EXPECT_EQ(other->font()->familyName(), helvetica->familyName());
  // Creating the view also changed the handler's own font: "W" at 12 measures 11.328 as in
  // Helvetica, and the line height is now that of Helvetica at 12, no longer at 16.
  EXPECT_NEAR(freeText().measureText(zq::String("W"), 12).width, 0.944 * 12, 0.944 * 12 * 0.005);
  EXPECT_FLOAT_EQ(freeText().currentFontInfo().lineHeight, float(helvetica->lineHeight()));
}

}  // namespace
}  // namespace talvoreader::testing
