// A comment tool's fixture swept over corpus files: skipped where the corpus or one of the reference
// tools it checks with is missing; a corpus file found by its name; a file's first page shown
// single-page on a profile's device at the smallest zoom; the session's saved files in the
// fixture's scratch folder. `Fixture` is the tool's own fixture (the sticky note's or one built on
// it); a tool whose views need more than the document controller attaches them in attachViews.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "CommentCorpusSupport.h"
#include "StickyNoteTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

template <class Fixture>
class CommentCorpusSweep : public Fixture {
 protected:
  explicit CommentCorpusSweep(std::initializer_list<const char*> tools) : tools_(tools) {}

  void SetUp() override {
    Fixture::SetUp();
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "no corpus";
    for (const char* tool : tools_)
      if (!mira::testkit::HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  }
  static const mira::testkit::CorpusFile* find(const std::string& rel) {
    for (const mira::testkit::CorpusFile& f : mira::testkit::Corpus())
      if (f.rel == rel) return &f;
    return nullptr;
  }
  void showFile(const std::string& file, const CorpusProfile& p) {
    this->close();
    sharedApp().tabletOverride = p.tablet;
    sharedApp().dpiOverride = p.dpi;
    this->openPath(file, kViewModeSinglePage, p.width, p.height);
    attachViews(p);
    this->view->setZoomAndScrollOffset(this->view->getMinimumZoomLevel(), 0, 0);
    this->settle();
  }
  virtual void attachViews(const CorpusProfile&) { this->attachController(); }
  std::string out(const std::string& name) { return (this->dir.path / name).string(); }

 private:
  std::vector<const char*> tools_;
};

}  // namespace talvoreader::testing
