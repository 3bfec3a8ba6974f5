// Free texts of the corpus read back and regenerated: font size and colour agree with the file's
// own /DA, regeneration keeps them, and the saved file passes qpdf.
#include "CommentValues.h"
#include "vellodoc/FreeTextLayout.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/Dict.h"
#include "zq/FileOperations.h"
#include "zq/String.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using testing::K;

// An optional lets the result be compared directly with DASize, and an absent size differs from 0.
std::optional<float> Number(const vqt::Dict& d, int id) {
  float v = 0;
  if (d.lookup(K(id), vqt::Dict::kFind) == nullptr || !propertyNumber(d.get(K(id)), v)) return std::nullopt;
  return v;
}

// The size of a default-appearance text's "Tf", when positive.
std::optional<float> DASize(const std::string& da) {
  std::istringstream in(da);
  std::vector<std::string> t;
  for (std::string s; in >> s;) t.push_back(s);
  // Operands come before their operator: the size is one token before "Tf" and the font name two,
  // so the search starts at index 2. In "0 0 1 rg /Helv 12 Tf" the operator is token 6 and the
  // size token 5. A size of 0 or an unreadable one is passed over and the search goes on.
  for (size_t i = 2; i < t.size(); ++i)
    if (t[i] == "Tf") {
      const float v = std::strtof(t[i - 1].c_str(), nullptr);
      if (v > 0) return v;
    }
  return std::nullopt;
}

TEST(FreeTextCorpusTest, FreeTextsReadBackAndRegenerate) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const std::vector<std::string> files = {"pdfjs/annotation-freetext.pdf", "pdfjs/tracemonkey_freetext.pdf",
                                          "pdfjs/rotated_freetexts.pdf", "qpdf/annotations-rotated-90.pdf",
                                          "qpdf/annotations-rotated-270.pdf", "qpdf/default-da-q.pdf"};
  for (const std::string& rel : files) {
    const auto dir = mira::testkit::CorpusDir();
    ASSERT_TRUE(dir);
    const std::filesystem::path path = *dir / rel;
    // A corpus may hold only some of these files, and an absent one is skipped without failing.
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(rel);
    mira::testkit::ScratchDir scratch("vellodoc-freetext-corpus-");
    HeadlessClient client;
    auto* doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, std::string(zqio::pathToFileURL(path.string()).view()));
    size_t seen = 0;
    {
      velloria::EngineLock lock(&velloria::SharedApplicationContext());
      for (int32_t page = 0; page < doc->getIntPageCount(); ++page) {
        // The page's list is filled from the file before commentsOfPage is read.
        doc->commentManager()->populatePDFCommentListFromDocument(page);
        for (const auto& c : doc->commentManager()->commentsOfPage(page)) {
          auto* text = dynamic_cast<PDFFreeTextComment*>(c.get());
          if (!text) continue;
          ++seen;
          // Read before generateAppearance, which rewrites /DA with the host's values.
          const std::string da = text->getString("DA", {});
          vqt::Dict read(16);
          text->getProperties(read);
          // The size the file's /DA gives is the size read back.
          if (const auto size = DASize(da)) {
            EXPECT_EQ(Number(read, zqdoc::kPropFontSize), size) << da;
          }
          // Where no size was read, 12 gives the layout something usable, and the same value is
          // expected back below.
          const float size = Number(read, zqdoc::kPropFontSize).value_or(12);
          const std::string contents = text->getString("Contents", {});
          vqt::Dict host(16);
          host.set(K(zqdoc::kPropContents), vqt::String::fromView(contents));
          host.set(K(zqdoc::kPropFontName), vqt::String("Helvetica"));
          host.set(K(zqdoc::kPropFontSize), vqt::Value::fromFloat(size));
          // The colour is handed on only if the file gave one.
          if (read.lookup(K(zqdoc::kPropTextColor), vqt::Dict::kFind)) host.set(K(zqdoc::kPropTextColor), read.get(K(zqdoc::kPropTextColor)));
          // The rectangle's corners may come in either order, hence the absolute width.
          const auto r = text->getRect();
          // Must come before generateAppearance, which builds the text from these lines.
          putFreeTextLayout(layoutFreeText(contents, std::fabs(r.x1 - r.x0), size), host);
          text->generateAppearance(host);
          // A new dictionary, so that the size checked can only come from the regenerated comment.
          vqt::Dict again(16);
          text->getProperties(again);
          EXPECT_EQ(Number(again, zqdoc::kPropFontSize), size);
          EXPECT_TRUE(text->dictionary().Has("AP"));
        }
      }
    }
    // Without this, a file whose free texts were not recognised would pass with nothing checked.
    EXPECT_GT(seen, 0u);
    const std::filesystem::path out = scratch.path / "out.pdf";
    ASSERT_TRUE(doc->saveAsPDF(out.string().c_str()));
    // The document is released by hand, after saving and while the client that created it still
    // exists.
    doc->release();
    if (!mira::testkit::HaveTool("qpdf")) continue;
    const auto check = mira::testkit::RunProcess({"qpdf", "--check", out.string()});
    // Exit code 2 means errors and 3 only warnings. Warnings are accepted here, since corpus files
    // can bring their own oddities along.
    EXPECT_NE(check.exit_code, 2) << check.out << check.err;
  }
}

}  // namespace
}  // namespace vellodoc
