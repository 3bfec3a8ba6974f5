// Closing the corpus's annotated files through the loader manager: without an edit the file keeps
// its bytes; after an edit the close appends an update that qpdf accepts, with every comment still
// an annotation. Encrypted files with the no-prompt option fail to open without asking.
#include <map>

#include "LoaderTestSupport.h"
#include "SanitizedStride.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

// A file without the fact, with a null fact or with an empty list has no annotations for these
// tests.
bool Annotated(const CorpusFile& f) {
  const auto it = f.facts.find("annotation_subtypes");
  return it != f.facts.end() && (it->is_object() || it->is_array()) && !it->empty();
}

// The annotations of every page as qpdf sees them: the count of /Annots entries per page.
std::optional<std::vector<size_t>> AnnotationCounts(const CorpusFile& f) {
  const auto doc = mira::testkit::QpdfDocument::Load(f);
  if (!doc) return std::nullopt;
  std::vector<size_t> counts;
  // A page whose /Annots is missing or not an array counts as 0, so the result has one entry per
  // page and a comment that moved to another page shows up as a difference.
  for (int i = 0; i < doc->pageCount(); ++i) {
    const nlohmann::json& annots = doc->Resolve(doc->Get(doc->Page(i), "/Annots"));
    counts.push_back(annots.is_array() ? annots.size() : 0);
  }
  return counts;
}

class QorDocLoaderManagerCorpusTest : public LoaderManagerTest {
 protected:
  // GTEST_SKIP returns from here, so without a corpus neither the base set-up nor the test body
  // runs.
  void SetUp() override {
    if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
    LoaderManagerTest::SetUp();
  }
  // Opens a copy of the file through a manager; its view manager is attached once it loaded.
  QorDocument& open(const CorpusFile& f, const std::string& copy, uint32_t options = 0) {
    // The tests reuse the same file names for one corpus file after another, hence the
    // overwriting. The file's password is the one answer offered should the manager ask.
    std::filesystem::copy_file(f.path, copy, std::filesystem::copy_options::overwrite_existing);
    return openThroughManager(copy, options, {f.password()});
  }
  void close() {
    closeManager();
    settle();
  }
  mira::testkit::ScratchDir dir{"mira-loader-corpus-"};
};

TEST_F(QorDocLoaderManagerCorpusTest, ClosingAnUneditedFileKeepsItsBytesAndAnEditAppendsACleanUpdate) {
  const bool haveQpdf = mira::testkit::HaveTool("qpdf");
  int annotated = 0, edited = 0;
  for (size_t index = 0; index < Corpus().size(); ++index) {
    const CorpusFile& f = Corpus()[index];
    // The short circuit makes annotated count annotated files only. With a stride of 3, the first,
    // fourth and seventh of them would be run.
    if (!Annotated(f) || (annotated++ % kSanitizedProgramStride) != 0) continue;
    SCOPED_TRACE(f.rel);
    const std::string original = mira::testkit::ReadFileBytes(f.path);
    const std::string copy = (dir.path / "same.pdf").string();
    open(f, copy);
    close();
    EXPECT_EQ(mira::testkit::ReadFileBytes(copy), original) << "a close without changes writes nothing";

    const std::string editedCopy = (dir.path / "edited.pdf").string();
    QorDocument& d = open(f, editedCopy);
    bool modified = false;
    if (d.getLoadState() == kLoadStateLoaded) {
      // The edit and the question whether it changed anything run together on the document thread.
      // A file that did not load, or that the removal leaves unmodified, keeps modified false and
      // must come out byte for byte as it was.
      OnDocumentThread([&] {
        d.GetDocument()->deleteNeedAppearancesKey();
        modified = d.isModified();
      });
    }
    close();
    const std::string after = mira::testkit::ReadFileBytes(editedCopy);
    if (!modified) {
      EXPECT_EQ(after, original);
      continue;
    }
    ++edited;
    ASSERT_GT(after.size(), original.size());
    EXPECT_EQ(after.compare(0, original.size(), original), 0) << "the update is appended";
    if (!haveQpdf) continue;
    // Same password and facts as the original, with only the path pointing at the edited copy.
    CorpusFile updated = f;
    updated.path = editedCopy;
    // qpdf's verdict is demanded only where it accepted the original; a missing exit value reads
    // as -1 and does not count as accepted.
    const bool wasClean = f.facts.contains("qpdf_check") && f.facts["qpdf_check"].value("exit", -1) == 0;
    if (wasClean) {
      std::vector<std::string> argv{"qpdf", "--check"};
      if (!f.password().empty()) argv.push_back("--password=" + f.password());
      argv.push_back(editedCopy);
      const auto check = mira::testkit::RunProcess(argv, 120);
      EXPECT_EQ(check.exit_code, 0) << check.out;
    }
    EXPECT_EQ(AnnotationCounts(updated), AnnotationCounts(f)) << "every comment is still an annotation";
  }
  EXPECT_GT(annotated, 0);
  RecordProperty("edited", edited);
}

TEST_F(QorDocLoaderManagerCorpusTest, EncryptedFilesWithTheNoPromptOptionFailWithoutAsking) {
  int tried = 0;
  for (const CorpusFile& f : Corpus()) {
    if (f.password().empty() || !f.facts.value("encrypted", false)) continue;
    if (tried++ >= 4) break;
    SCOPED_TRACE(f.rel);
    log.clear();
    QorDocument& d = open(f, (dir.path / "locked.pdf").string(), kOpenOptionNoPasswordPrompt);
    EXPECT_NE(d.getLoadState(), kLoadStateLoaded);
    // The request reached the manager but went no further: the flag is set while the prompt count
    // stays 0, although open() supplied an answer.
    EXPECT_TRUE(manager->passwordRequested());
    EXPECT_EQ(manager->prompts, 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"documentLoadFailed"}));
    log.clear();
    close();
  }
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace talvoreader::testing
