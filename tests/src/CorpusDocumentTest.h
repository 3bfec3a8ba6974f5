// A corpus file open on the reader's virtual clock, as a tablet at 72 dpi shows it: skipped when
// there is no corpus; the file opened with its password through a loader of its own; at the end
// the test's views released first (releaseViews), then the document, and the profile put back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

class CorpusDocumentTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderClockTest::SetUp();
    sharedApp().dpiOverride = 72;
    sharedApp().tabletOverride = 1;
  }
  void TearDown() override {
    if (mira::testkit::Corpus().empty()) return;
    closeDocument();
    sharedApp().dpiOverride = 0;
    sharedApp().tabletOverride = -1;
    sharedApp().viewMode = kViewModeContinuous;
    ReaderClockTest::TearDown();
  }
  // Opens `f` (the manifest's password given); false when it does not load.
  bool openDocument(const mira::testkit::CorpusFile& f) {
    loader = std::make_unique<TestLoader>(std::vector<std::string>{f.password()});
    doc = std::make_unique<QorDocument>(f.path.string(), loader.get());
    OpenDocument(*doc);
    return doc->getLoadState() == kLoadStateLoaded;
  }
  // What the test made over the document, released before it.
  virtual void releaseViews() {}
  void closeDocument() {
    releaseViews();
    DestroyDocument(doc);
    loader.reset();
  }

  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
};

}  // namespace talvoreader::testing
