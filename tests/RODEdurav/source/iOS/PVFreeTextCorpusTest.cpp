// The free-text tool from end to end on real documents, pages turned 0, 90, 180 and 270 degrees
// among them, on a tablet and on a phone: the tool made active, a tap on the first page, the
// editor typing two paragraphs (the second with accents), Save, the document saved. The
// reference tools are the oracles: `qpdf --check` is as clean as for the input; `qpdf --json` finds
// the /FreeText with its intent, /Contents, /DA (font, size 16, blue) and a /Rect whose top-left
// corner, as the page is shown, is the tapped point; `mutool draw -F stext` reads both lines inside
// /Rect, in order, left to right as the page is shown. Reopened (tablet): an edit keeps the corner
// and the width, a narrower box wraps into more lines, size 22 makes it taller, a colour reaches
// /DA, and every saved file passes `qpdf --check`.
#include <cmath>
#include <regex>
#include <sstream>

#include "FreeTextTestSupport.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "CommentCorpusSweep.h"
#include "testkit/Process.h"
#include "testkit/Utf8.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::QpdfDocument;
using Box = CorpusBox;

const char kFirst[] = "First line";
const char kSecond[] = "Zweite Zeile: Grüße à l'été";

// A page point where the page shown at 72 dpi (crop box, rotation) puts it, top-left origin.
std::array<double, 2> Shown(const Box& c, int rotation, double x, double y) {
  switch (rotation) {
    case 90: return {y - c[1], x - c[0]};
    case 180: return {c[2] - x, y - c[1]};
    case 270: return {c[3] - y, c[2] - x};
    default: return {x - c[0], c[3] - y};
  }
}

// A /Rect as the page shows it.
Box ShownBox(const Box& crop, int rotation, const Box& r) {
  const auto a = Shown(crop, rotation, r[0], r[1]);
  const auto b = Shown(crop, rotation, r[2], r[3]);
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
}

// The page point shown at a place of the page, the inverse of Shown.
std::array<double, 2> PagePointShownAt(const Box& c, int rotation, double u, double v) {
  switch (rotation) {
    case 90: return {c[0] + v, c[1] + u};
    case 180: return {c[2] - u, c[1] + v};
    case 270: return {c[2] - v, c[3] - u};
    default: return {c[0] + u, c[3] - v};
  }
}

struct NewFreeText {
  std::string contents, da, intent;
  Box rect{};
};

std::vector<NewFreeText> NewFreeTexts(const std::string& file, const std::vector<std::string>& before) {
  std::vector<NewFreeText> out;
  const auto q = LoadSaved(file);
  if (!q) return out;
  for (const std::string& ref : FirstPageAnnotRefs(*q)) {
    if (std::find(before.begin(), before.end(), ref) != before.end() || ref == "direct") continue;
    const nlohmann::json a = nlohmann::json(ref);
    if (q->Get(a, "/Subtype") != "/FreeText") continue;
    NewFreeText f;
    f.contents = QpdfDocument::Text(q->Get(a, "/Contents"));
    f.da = QpdfDocument::Text(q->Get(a, "/DA"));
    const nlohmann::json& it = q->Get(a, "/IT");
    f.intent = it.is_string() ? it.get<std::string>() : "";
    f.rect = BoxOf(*q, q->Get(a, "/Rect")).value_or(Box{});
    out.push_back(f);
  }
  return out;
}

// The text lines of the first page as `mutool draw -F stext` reads them: text, box, direction.
struct StextLine {
  std::string text;
  Box bbox{};
  std::string dir;
  std::vector<std::array<double, 2>> origins;  // of each character, on its baseline
};

// A character of the XML: its UTF-8 bytes, numeric and named references decoded.
std::string XmlCharacter(const std::string& c) {
  if (c == "&apos;") return "'";
  if (c == "&quot;") return "\"";
  if (c == "&amp;") return "&";
  if (c == "&lt;") return "<";
  if (c == "&gt;") return ">";
  if (c.rfind("&#x", 0) != 0) return c;
  const unsigned long u = std::stoul(c.substr(3), nullptr, 16);
  std::string out;
  mira::testkit::AppendUtf8(out, uint32_t(u));
  return out;
}

std::vector<StextLine> StextLines(const std::string& file) {
  const auto r = mira::testkit::RunProcess({"mutool", "draw", "-F", "stext", "-o", "-", file, "1"});
  std::vector<StextLine> lines;
  static const std::regex line(R"re(<line bbox="([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)"[^>]*dir="([^"]*)")re");
  static const std::regex ch(R"re(<char [^>]* x="([-0-9.e]+)" y="([-0-9.e]+)"[^>]* c="([^"]*)")re");
  std::istringstream in(r.out);
  std::string row;
  while (std::getline(in, row)) {
    std::smatch m;
    if (std::regex_search(row, m, line)) {
      lines.push_back({"", {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])}, m[5], {}});
    } else if (std::regex_search(row, m, ch) && !lines.empty()) {
      lines.back().text += XmlCharacter(m[3]);
      lines.back().origins.push_back({std::stod(m[1]), std::stod(m[2])});
    }
  }
  return lines;
}

class PVFreeTextCorpusTest : public CommentCorpusSweep<FreeTextFixture> {
 protected:
  PVFreeTextCorpusTest() : CommentCorpusSweep({"qpdf", "mutool"}) {}
  // Saves the document and answers its one new free text.
  std::optional<NewFreeText> saveAndRead(const std::string& name, const CorpusSessionInput& in) {
    const std::string saved = out(name);
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), saved), PVSaveResult::kSaved);
    expectCleanAsInput(in, saved);
    const std::vector<NewFreeText> made = NewFreeTexts(saved, in.refs);
    EXPECT_EQ(made.size(), 1u) << saved;
    if (made.size() != 1) return std::nullopt;
    return made[0];
  }
  // Selects the free text whose /Rect is `r` and answers it.
  PVComment* select(const Box& r) {
    settle();
    if (cm().isCommentActive()) cm().deActivateCommentAndTool();
    return press(0, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
  }
  QorRect viewRectOf(const Box& r) { return freeText().pageRectToViewRect({r[0], r[1], r[2], r[3]}, 0); }
};

// The corner of a /Rect that a page of the rotation shows at its top left.
std::array<double, 2> ShownTopLeft(const Box& r, int rotation) {
  switch (rotation) {
    case 90: return {r[0], r[1]};
    case 180: return {r[2], r[1]};
    case 270: return {r[2], r[3]};
    default: return {r[0], r[3]};
  }
}

TEST_F(PVFreeTextCorpusTest, FreeTextFromEndToEnd) {
  int sessions = 0;
  sweepFiles(kCommentCorpusFiles, [&](const CorpusSessionInput& in) {
    const CorpusProfile& profile = in.profile;
    const Box& crop = in.crop;
    const int rotation = in.rotation;
    const bool quarter = rotation == 90 || rotation == 270;
    const double shownW = quarter ? crop[3] - crop[1] : crop[2] - crop[0];
    const double shownH = quarter ? crop[2] - crop[0] : crop[3] - crop[1];
    const auto at = PagePointShownAt(crop, rotation, shownW * 0.1, shownH * 0.2);
    // The page point the tap lands on, as the handler converts it.
    const QorPoint g = galley(0, at[0], at[1]);
    const zq::RealPoint p = view->galleyPointToPage({double(g.x), double(g.y)}, 0);
    const double px = std::trunc(p.x), py = std::trunc(p.y);

    ASSERT_TRUE(tapWithTool(0, at[0], at[1]));
    textEditor->type(std::string(kFirst) + "\n" + kSecond);
    textEditor->save();
    settle();
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
    const auto made = saveAndRead(std::string(profile.name) + "-" + std::to_string(++sessions) + ".pdf",
                                  in);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->intent, "/FreeTextTypewriter");
    EXPECT_EQ(made->contents, std::string(kFirst) + "\n" + kSecond);
    EXPECT_EQ(made->da, "/Helv 16 Tf 0 0 1 rg");
    const auto corner = ShownTopLeft(made->rect, rotation);
    EXPECT_NEAR(corner[0], px, 0.01);
    EXPECT_NEAR(corner[1], py, 0.01);

    // Both lines inside /Rect, in order, left to right as the page is shown.
    const Box shown = ShownBox(crop, rotation, made->rect);
    // Our lines: the first paragraph, then the second (wrapped when the page's right edge
    // narrowed the box), top to bottom, left to right, every character's origin inside /Rect.
    std::vector<StextLine> ours;
    for (const StextLine& l : StextLines(out(std::string(profile.name) + "-" + std::to_string(sessions) + ".pdf")))
      if (l.text == kFirst || (l.text.size() >= 3 && std::string(kSecond).find(l.text) != std::string::npos))
        ours.push_back(l);
    ASSERT_GE(ours.size(), 2u);
    EXPECT_EQ(ours[0].text, kFirst);
    std::string second;
    for (size_t i = 1; i < ours.size(); ++i) second += (i > 1 ? " " : "") + ours[i].text;
    EXPECT_EQ(second, kSecond);
    for (size_t i = 0; i < ours.size(); ++i) {
      const StextLine& l = ours[i];
      if (i > 0) {
        EXPECT_LT(ours[i - 1].bbox[1], l.bbox[1]) << "line " << i << " below the one before";
      }
      EXPECT_EQ(l.dir, "1 0") << l.text;
      for (const auto& o : l.origins) {
        EXPECT_GE(o[0], shown[0] - 0.5) << l.text;
        EXPECT_GE(o[1], shown[1] - 0.5) << l.text;
        EXPECT_LE(o[0], shown[2] + 0.5) << l.text;
        EXPECT_LE(o[1], shown[3] + 0.5) << l.text;
      }
    }

    if (profile.tablet != 1) return;
    // The same comment reopened.
    const std::string first = out(std::string(profile.name) + "-" + std::to_string(sessions) + ".pdf");
    showFile(first, profile);
    const Box original = made->rect;
    PVComment* c = select(original);
    ASSERT_TRUE(c);
    edit().editText();
    ASSERT_TRUE(textEditor);
    textEditor->type(std::string(kFirst) + "\n" + kSecond + "\nthird");
    textEditor->save();
    auto edited = saveAndRead("edited-" + std::to_string(sessions) + ".pdf", in);
    ASSERT_TRUE(edited);
    const auto editedCorner = ShownTopLeft(edited->rect, rotation);
    EXPECT_NEAR(editedCorner[0], corner[0], 1.5);
    EXPECT_NEAR(editedCorner[1], corner[1], 1.5);
    const int along = quarter ? 1 : 0;
    EXPECT_NEAR(edited->rect[along + 2] - edited->rect[along], original[along + 2] - original[along], 1.5);
    EXPECT_GT(edited->rect[3 - along] - edited->rect[1 - along], original[3 - along] - original[1 - along]);

    c = select(edited->rect);
    ASSERT_TRUE(c);
    freeText().setFontSize(c, 22, viewRectOf(edited->rect));
    auto bigger = saveAndRead("bigger-" + std::to_string(sessions) + ".pdf", in);
    ASSERT_TRUE(bigger);
    EXPECT_NE(bigger->da.find(" 22 Tf"), std::string::npos) << bigger->da;
    EXPECT_GT(bigger->rect[3 - along] - bigger->rect[1 - along], edited->rect[3 - along] - edited->rect[1 - along]);

    c = select(bigger->rect);
    ASSERT_TRUE(c);
    freeText().setColor(c, 1, 0, 0, viewRectOf(bigger->rect));
    auto red = saveAndRead("red-" + std::to_string(sessions) + ".pdf", in);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->da, "/Helv 22 Tf 1 0 0 rg");

    c = select(red->rect);
    ASSERT_TRUE(c);
    QorRect narrow = viewRectOf(red->rect);
    narrow.x1 = narrow.x0 + (narrow.x1 - narrow.x0) / 2;
    narrow.y1 = narrow.y0 + (narrow.y1 - narrow.y0) * 3;
    freeText().moveComment(narrow, c, true);
    const std::string narrowed = out("narrow-" + std::to_string(sessions) + ".pdf");
    auto thin = saveAndRead("narrow-" + std::to_string(sessions) + ".pdf", in);
    ASSERT_TRUE(thin);
    const Box thinShown = ShownBox(crop, rotation, thin->rect);
    int lines = 0;
    for (const StextLine& l : StextLines(narrowed))
      lines += l.bbox[0] >= thinShown[0] - 1 && l.bbox[1] >= thinShown[1] - 1 && l.bbox[2] <= thinShown[2] + 1 &&
               l.bbox[3] <= thinShown[3] + 1;
    EXPECT_GT(lines, 3) << "a narrower box wraps the three paragraphs into more lines";
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
  });
}

}  // namespace
}  // namespace talvoreader::testing
