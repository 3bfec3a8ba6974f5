// Saving a document changed on its view: nothing is written for an unchanged document; a changed
// one is written as the original bytes followed by an update that qpdf checks clean, behind every
// change posted before; a file that cannot be written is a failure and leaves the changes to save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CommentFixture.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PVSaveModifiedDocumentTest : public CommentFixture {};

TEST_F(PVSaveModifiedDocumentTest, WritesAnIncrementalUpdateOnlyWhenModified) {
  open(AnnotatedPdf({CommentFixturePage()}));
  const std::string out = (dir.path / "out.pdf").string();
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kNotModified);
  EXPECT_FALSE(std::filesystem::exists(out));

  view->setZoomAndScrollOffset(1.0, 0, 0);
  settle();
  PVComment* c = press(0, 350, 150);
  ASSERT_NE(c, nullptr);
  QorRect r;
  PVCommentToolHandler* h = cm().getToolHandlerForComment(c);
  h->getCommentBoundingRectInScreenSpace(c, r);
  // Posted without waiting: the save runs behind it.
  h->setColor(c, 0, 1, 0, r);
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "missing" / "x.pdf").string()), PVSaveResult::kFailed);
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), ""), PVSaveResult::kFailed);
  EXPECT_EQ(saveModifiedDocumentTo(nullptr, out), PVSaveResult::kFailed);
  ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
  const std::string original = Bytes(path), written = Bytes(out);
  ASSERT_GT(written.size(), original.size());
  EXPECT_EQ(written.compare(0, original.size(), original), 0);
  EXPECT_NE(written.find("/C", original.size()), std::string::npos);
  if (mira::testkit::HaveTool("qpdf")) {
    const auto check = mira::testkit::RunProcess({"qpdf", "--check", out});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
}

}  // namespace
}  // namespace talvoreader::testing
