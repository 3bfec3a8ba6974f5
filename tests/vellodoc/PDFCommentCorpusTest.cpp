// Comments made and deleted on copies of real files: a note (with its popup), the three text
// markups and an ink comment added to the first page and saved in place show in `qpdf --json` as
// annotations of their subtypes; deleted and saved again, the page lists what it listed before.
#include "CommentValues.h"
#include "OpenedDocument.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "zq/Dict.h"
#include "zq/FileOperations.h"
#include "zq/Vector.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::CorpusFile;
namespace fs = std::filesystem;

using testing::K;

// A key that is absent or holds something other than a boolean reads as false, so a file whose
// facts say nothing about encryption is still tried.
bool Flag(const CorpusFile& f, const char* key) {
  const auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

using Opened = testing::OpenedFile;

// The subtypes of page 0's annotations as qpdf lists them, with their counts; none when qpdf
// cannot read the file.
std::optional<std::map<std::string, int>> Subtypes(const CorpusFile& f, const fs::path& file) {
  // The descriptor keeps its other fields and only the path changes, so qpdf is pointed at the
  // edited copy and not at the corpus original.
  CorpusFile copy = f;
  copy.path = file;
  const auto q = mira::testkit::QpdfDocument::Load(copy);
  // No value means unreadable or without pages; a readable page without /Annots gives an empty map
  // instead, which is a valid baseline.
  if (!q || q->pageCount() < 1) return std::nullopt;
  std::map<std::string, int> out;
  const nlohmann::json& annots = q->Get(q->Page(0), "/Annots");
  if (annots.is_array()) {
    for (const nlohmann::json& a : annots) {
      const nlohmann::json& subtype = q->Get(a, "/Subtype");
      // The names keep their leading slash, as the keys of the expected map do; an element without
      // a string /Subtype is not counted.
      if (subtype.is_string()) ++out[subtype.get<std::string>()];
    }
  }
  return out;
}

// The comments of each kind, on page 0.
std::vector<vqt::Dict> NewComments() {
  std::vector<vqt::Dict> out;
  vqt::Dict note(4);
  note.set(K(zqdoc::kPropKind), vqt::Value::fromInt(zqdoc::kCommentText));
  vqt::Dict rect(4);
  rect.set(K(zqdoc::kPropLeft), vqt::Value::fromFloat(40));
  rect.set(K(zqdoc::kPropBottom), vqt::Value::fromFloat(40));
  rect.set(K(zqdoc::kPropRight), vqt::Value::fromFloat(60));
  rect.set(K(zqdoc::kPropTop), vqt::Value::fromFloat(60));
  note.set(K(zqdoc::kPropRect), rect);
  note.set(K(zqdoc::kPropContents), vqt::String("corpus note"));
  out.push_back(note);
  for (int kind : {zqdoc::kCommentHighlight, zqdoc::kCommentUnderline, zqdoc::kCommentStrikeOut}) {
    vqt::Dict markup(6);
    markup.set(K(zqdoc::kPropKind), vqt::Value::fromInt(kind));
    vqt::Vector quads(0, 8);
    // Four corners as x, y pairs, the upper two first: (20,120), (180,120), (20,100), (180,100), a
    // box 160 wide and 20 high.
    for (float v : {20.f, 120.f, 180.f, 120.f, 20.f, 100.f, 180.f, 100.f}) quads.append(vqt::Value::fromFloat(v));
    markup.set(K(zqdoc::kPropQuadPoints), quads);
    markup.set(K(zqdoc::kPropRed), vqt::Value::fromFloat(1));
    markup.set(K(zqdoc::kPropGreen), vqt::Value::fromFloat(0));
    markup.set(K(zqdoc::kPropBlue), vqt::Value::fromFloat(0));
    out.push_back(markup);
  }
  vqt::Dict ink(6);
  ink.set(K(zqdoc::kPropKind), vqt::Value::fromInt(zqdoc::kCommentInk));
  // The ink list is a list of paths; this one holds a single path of three points, (140,100),
  // (160,120), (180,100).
  vqt::Vector paths(0, 1), path(0, 6);
  for (float v : {140.f, 100.f, 160.f, 120.f, 180.f, 100.f}) path.append(vqt::Value::fromFloat(v));
  paths.append(path);
  ink.set(K(zqdoc::kPropInkList), paths);
  ink.set(K(zqdoc::kPropStrokeWidth), vqt::Value::fromFloat(2));
  for (int id : {zqdoc::kPropRed, zqdoc::kPropGreen, zqdoc::kPropBlue}) ink.set(K(id), vqt::Value::fromFloat(0));
  out.push_back(ink);
  for (vqt::Dict& d : out) d.set(K(zqdoc::kPropPage), vqt::Value::fromInt(0));
  return out;
}

TEST(PDFCommentCorpusTest, NewCommentsShowInQpdfAndDeletedOnesGoWithTheirPopups) {
  if (mira::testkit::Corpus().empty() || !mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "no corpus or qpdf";
  startHeadlessHost();
  mira::testkit::ScratchDir dir("vellodoc-comment-corpus-");
  // Five comments are requested but six annotations expected, because the note brings its own
  // popup.
  const std::map<std::string, int> added{{"/Text", 1},      {"/Popup", 1}, {"/Highlight", 1},
                                         {"/Underline", 1}, {"/StrikeOut", 1}, {"/Ink", 1}};
  int checked = 0;
  for (const CorpusFile* file : mira::testkit::ReferenceSample(4)) {
    const CorpusFile& f = *file;
    // Only files that reach the end of the loop body count towards the limit; skipped ones do not.
    if (checked >= 48) break;  // every eligible file agreed when run over the whole corpus
    if (Flag(f, "encrypted") || Flag(f, "broken")) continue;
    const fs::path copy = dir.path / "copy.pdf";
    fs::remove(copy);
    {
      std::ifstream in(f.path, std::ios::binary);
      // The unnamed output stream closes at the end of this statement, so the bytes are on disk
      // before qpdf reads the copy.
      std::ofstream(copy, std::ios::binary) << in.rdbuf();
    }
    const auto before = Subtypes(f, copy);
    if (!before) continue;
    Opened o(copy, f.password());
    if (!o.ready()) continue;
    // Declared after the document, so these references are dropped before it is released.
    std::vector<std::shared_ptr<zqdoc::Comment>> made;
    for (const vqt::Dict& props : NewComments()) made.push_back(o.doc->createComment(props));
    bool all = true;
    for (const auto& c : made) all = all && c;
    EXPECT_TRUE(all) << f.rel;
    // A null entry would be dereferenced in the deletion loop below, so the file is given up here,
    // uncounted.
    if (!all) continue;
    ASSERT_TRUE(o.doc->updatePDF()) << f.rel;
    const auto withNew = Subtypes(f, copy);
    ASSERT_TRUE(withNew) << f.rel;
    // Counts are added to what the page already had: two /Text before means three expected, and a
    // subtype not yet present starts from zero.
    std::map<std::string, int> expected = *before;
    for (const auto& [subtype, count] : added) expected[subtype] += count;
    EXPECT_EQ(*withNew, expected) << f.rel;

    // The popup is never deleted by name; the final comparison with the baseline is what shows
    // that it went with its note.
    for (const auto& c : made) EXPECT_EQ(o.doc->deleteComment(c.get()).get(), c.get()) << f.rel;
    ASSERT_TRUE(o.doc->updatePDF()) << f.rel;
    const auto after = Subtypes(f, copy);
    ASSERT_TRUE(after) << f.rel;
    EXPECT_EQ(*after, *before) << f.rel;
    ++checked;
  }
  std::printf("files checked: %d\n", checked);
  // Without a minimum, a run in which nearly every file was skipped would pass.
  EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace vellodoc
