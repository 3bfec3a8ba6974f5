// Saving a document changed on its view: nothing is written for an unchanged document; a changed
// one is written as the original bytes followed by an update that qpdf checks clean, behind every
// change posted before; a file that cannot be written is a failure and leaves the changes to save.
#include <gtest/gtest.h>

#include <filesystem>

#include "CommentFixture.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "testkit/PpmImage.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

class PVSaveModifiedDocumentTest : public CommentFixture {};

TEST_F(PVSaveModifiedDocumentTest, WritesAnIncrementalUpdateOnlyWhenModified) {
  open(AnnotatedPdf({CommentFixturePage()}));
  const std::string out = (dir.path / "out.pdf").string();
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kNotModified);
  EXPECT_FALSE(std::filesystem::exists(out));

  view->setZoomAndScrollOffset(1.0, 0, 0);
  settle();
  const auto [c, h, r] = pressToEdit(0, 350, 150);
  ASSERT_NE(c, nullptr);
  // Posted without waiting: the save runs behind it.
  h->setColor(c, 0, 1, 0, r);
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "missing" / "x.pdf").string()), PVSaveResult::kFailed);
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), ""), PVSaveResult::kFailed);
  EXPECT_EQ(saveModifiedDocumentTo(nullptr, out), PVSaveResult::kFailed);
  ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
  const std::string original = mira::testkit::ReadFileBytes(path), written = mira::testkit::ReadFileBytes(out);
  ASSERT_GT(written.size(), original.size());
  EXPECT_EQ(written.compare(0, original.size(), original), 0);
  EXPECT_NE(written.find("/C", original.size()), std::string::npos);
  if (mira::testkit::HaveTool("qpdf")) {
    const auto check = mira::testkit::RunProcess({"qpdf", "--check", out});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
}

// Pixels of the page-space box (72 dpi, page 792 high) of a rendered page that are clearly blue.
int BlueIn(const mira::testkit::Ppm& image, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (int y = static_cast<int>(792 - y1); y < static_cast<int>(792 - y0); ++y)
    for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
      if (x < 0 || y < 0 || x >= image.w || y >= image.h) continue;
      const uint8_t* p = image.px(x, y);
      if (p[2] > 150 && p[0] < 100 && p[1] < 100) ++n;
    }
  return n;
}

TEST_F(PVSaveModifiedDocumentTest, ReferenceRenderersShowAMovedCommentAtItsNewPlaceOnly) {
  if (!mira::testkit::HaveTool("pdftoppm") || !mira::testkit::HaveTool("mutool")) GTEST_SKIP() << "no renderers";
  openFixture();
  const auto [c, h, r] = pressToEdit(0, 350, 150);
  ASSERT_NE(c, nullptr);
  // 100 right and 300 up in page units (view pixels at zoom 1).
  h->updateCommentRect(c, {r.x0 + 100, r.y0 - 300, r.x1 + 100, r.y1 - 300}, true);
  const std::string out = (dir.path / "moved.pdf").string();
  ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
  for (const bool moved : {false, true}) {
    const std::string input = moved ? out : path, tag = moved ? "moved" : "original";
    const std::string poppler = (dir.path / (tag + "-poppler")).string(), mupdf = (dir.path / (tag + "-mupdf.ppm")).string();
    ASSERT_EQ(mira::testkit::RunProcess({"pdftoppm", "-r", "72", "-singlefile", input, poppler}).exit_code, 0);
    ASSERT_EQ(mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", mupdf, input, "1"}).exit_code, 0);
    for (const std::string& file : {poppler + ".ppm", mupdf}) {
      SCOPED_TRACE(file);
      const mira::testkit::Ppm image = mira::testkit::ReadPpm(file);
      ASSERT_GT(image.w, 0);
      // Where it was and where it went: blue only at one of the two places.
      const int before = BlueIn(image, 295, 95, 405, 205), after = BlueIn(image, 395, 395, 505, 505);
      EXPECT_EQ(before > 20, !moved) << before;
      EXPECT_EQ(after > 20, moved) << after;
      EXPECT_EQ(moved ? before : after, 0);
    }
  }
}

}  // namespace
}  // namespace talvoreader::testing
