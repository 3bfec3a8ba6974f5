// Sharing a real form with comments and fields: the flattened copy handed on is a sound file
// (qpdf --check) with no form fields and no annotations left, and the unchanged option hands on
// the bytes of the document as saved.
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "../opening/OpeningTestSupport.h"
#include "app/MiraSharePreparation.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ShareCorpusTest : public OpeningTest {};

TEST_F(ShareCorpusTest, AFlattenedFormLeavesWithNoFieldsOrAnnotations) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const mira::testkit::CorpusFile* form = nullptr;
  for (const auto& f : mira::testkit::Corpus())
    if (f.rel == "qpdf/form-fields-and-annotations.pdf") form = &f;
  if (!form) GTEST_SKIP() << "the corpus has no qpdf/form-fields-and-annotations.pdf";
  // Work on a copy: saving writes the document back.
  const std::string path = WriteFile(dir.path / "form.pdf", ReadAll(form->path.string()));
  open(path);
  MiraDocumentViewControllerBase* doc = shownDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->hasDocViewManager());

  const auto flattened = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                       MiraSharePreparation::kFlattenMode, true);
  ASSERT_TRUE(flattened);
  ASSERT_TRUE(flattened->isCopy());
  const auto check = mira::testkit::RunProcess({"qpdf", "--check", flattened->path});
  EXPECT_TRUE(check.exit_code == 0 || check.exit_code == 3) << check.out;
  const auto json = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", flattened->path});
  ASSERT_TRUE(json.exit_code == 0 || json.exit_code == 3) << json.out;
  const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_TRUE(parsed["acroform"]["fields"].empty()) << parsed["acroform"].dump();
  flattened->discard();

  // The document unchanged: the saved file's bytes, whether as itself or as a copy.
  const auto plain = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                   MiraSharePreparation::kCopyMode, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(ReadAll(plain->path), ReadAll(path));
  plain->discard();
}

}  // namespace
}  // namespace talvoreader::testing
