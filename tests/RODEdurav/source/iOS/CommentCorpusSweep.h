// A comment tool's fixture swept over corpus files: skipped where the corpus or one of the reference
// tools it checks with is missing; a corpus file found by its name; a file's first page shown
// single-page on a profile's device at the smallest zoom; the session's saved files in the
// fixture's scratch folder. `Fixture` is the tool's own fixture (the sticky note's or one built on
// it); a tool whose views need more than the document controller attaches them in attachViews.
// sweepFiles runs a session on every listed file on both profiles, the file shown and read by qpdf.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "CommentCorpusSupport.h"
#include "StickyNoteTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

// The files the comment tools' sessions run on: pages turned 0, 90, 180 and 270 degrees, with
// comments and fields of their own.
inline constexpr const char* kCommentCorpusFiles[] = {
    "pysample/annotated_pdf.pdf",       "qpdf/annotations-rotated-90.pdf", "qpdf/annotations-rotated-180.pdf",
    "qpdf/annotations-rotated-270.pdf", "qpdf/comment-annotation.pdf",    "qpdf/fields-two-pages.pdf",
    "pdfjs/annotation-freetext.pdf",    "pdfjs/highlight.pdf",             "pdfjs/issue13447.pdf",
    "pdfjs/rotated_ink.pdf",
};

// The references of the first page's /Annots entries ("direct" for a dictionary written in place).
inline std::vector<std::string> FirstPageAnnotRefs(const mira::testkit::QpdfDocument& q) {
  std::vector<std::string> refs;
  const nlohmann::json& annots = q.Get(q.Page(0), "/Annots");
  if (annots.is_array())
    for (const auto& a : annots) refs.push_back(a.is_string() ? a.get<std::string>() : std::string("direct"));
  return refs;
}

// A saved file as qpdf reads it.
inline std::optional<mira::testkit::QpdfDocument> LoadSaved(const std::string& file) {
  mira::testkit::CorpusFile s;
  s.path = file;
  return mira::testkit::QpdfDocument::Load(s);
}

// A corpus file as a session starts on it: the first page's visible box and turn (0, 90, 180 or
// 270), its comments' references, and whether `qpdf --check` finds the input clean.
struct CorpusSessionInput {
  const CorpusProfile& profile;
  const mira::testkit::CorpusFile& file;
  const mira::testkit::QpdfDocument& before;
  CorpusBox crop;
  int rotation;
  std::vector<std::string> refs;
  bool clean;
  std::string path() const { return file.path.string(); }
};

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

  // Runs `session(input)` on each of `files` that the corpus has, on each profile in turn, with the
  // file shown, the trace naming both; a fatal failure in one session ends that session alone.
  template <class Files, class Session>
  void sweepFiles(const Files& files, Session&& session) {
    for (const CorpusProfile& profile : kCorpusProfiles) {
      for (const char* rel : files) {
        SCOPED_TRACE(std::string(profile.name) + " " + rel);
        const mira::testkit::CorpusFile* f = find(rel);
        if (!f) continue;
        const auto before = mira::testkit::QpdfDocument::Load(*f);
        ASSERT_TRUE(before);
        const nlohmann::json& rotate = FirstPageEntry(*before, "/Rotate");
        const CorpusSessionInput input{profile,
                                       *f,
                                       *before,
                                       CropBoxOf(*before),
                                       ((rotate.is_number() ? rotate.get<int>() : 0) % 360 + 360) % 360,
                                       FirstPageAnnotRefs(*before),
                                       mira::testkit::RunProcess({"qpdf", "--check", f->path.string()}).exit_code == 0};
        showFile(input.path(), profile);
        session(input);
      }
    }
  }
  // A saved file is as clean to `qpdf --check` as the input was.
  void expectCleanAsInput(const CorpusSessionInput& input, const std::string& saved) {
    if (!input.clean) return;
    const auto check = mira::testkit::RunProcess({"qpdf", "--check", saved});
    EXPECT_EQ(check.exit_code, 0) << saved << "\n" << check.out << check.err;
  }

 private:
  std::vector<const char*> tools_;
};

}  // namespace talvoreader::testing
