// `mira comments` and `mira annotate` on small files written by the test: the lines of a comment
// block, a note added and read back, deletion with popup and replies, and the command-line errors.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace mira::testkit {
namespace {

// A note with a popup and a reply, a link, and a highlight, on page 1 of two pages.
std::string Annotated() {
  // The references inside the objects are literal numbers, so the order of the Add calls matters:
  // the catalog is object 1, the page tree 2, the first page 3, its annotations 4 to 8 and the
  // second page 9. An object inserted in the middle would shift every later number and break the
  // references, and with them the check on object 3 in the deletion test.
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>");
  // The rectangle names its upper left corner first, so the listing has to reorder it to lower
  // left, upper right. The doubled backslash leaves a PDF escape in the string, which stands for a
  // line feed in the text of the note.
  b.Add("<< /Type /Annot /Subtype /Text /Rect [100 700 120 680] /Contents (Two\\nlines) /T (Ann) /C [1 0.5 0] "
        "/CA 0.5 /F 28 /M (D:20130501080910+02'00) /Popup 5 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 4 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
  // /IRT ties this note to object 4, which makes it a reply. It still counts as a comment with an
  // index of its own.
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 18 18] /IRT 4 0 R /Contents (Reply) >>");
  // The date holds nothing but a year, to show how missing parts are filled in.
  b.Add("<< /Type /Annot /Subtype /Highlight /Rect [10 10 20 20] /CreationDate (D:2014) >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return b.Build(catalog);
}

// Googletest builds a new fixture object for each test, so the tests can all write a.pdf into
// their own directory object.
struct CommentsCommandTest : ::testing::Test {
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir.path / name;
    // Binary mode keeps the bytes exactly as built. The temporary stream is closed at the end of
    // the statement, so the file is complete before a command is run on it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  ScratchDir dir{"mira-comments-"};
};

TEST_F(CommentsCommandTest, BlocksListEveryCommentWithItsProperties) {
  const std::string file = Write("a.pdf", Annotated());
  const ProcessResult r = RunProcess({MiraPath(), "comments", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The whole output is compared, so a new, missing or reordered line fails. Popup and link are
  // neither listed nor counted: of the five annotations, objects 4, 7 and 8 become index 1, 2 and
  // 3. The line feed in the contents is printed as backslash and n, which keeps a field on one
  // line. 08:09:10 at +02'00 is printed as 06:09:10Z, and the bare year 2014 as its first second.
  // A missing colour or date reads "none", a missing opacity 1.
  EXPECT_EQ(r.out,
            "comment: page 1 index 1\n"
            "  kind: Text\n"
            "  rect: 100 680 120 700\n"
            "  flags: 28\n"
            "  author: Ann\n"
            "  contents: Two\\nlines\n"
            "  color: 1 0.5 0\n"
            "  opacity: 0.5\n"
            "  modified: 2013-05-01T06:09:10Z\n"
            "  created: none\n"
            "  replies: 1\n"
            "comment: page 1 index 2\n"
            "  kind: Text\n"
            "  rect: 0 0 18 18\n"
            "  flags: 0\n"
            "  author: \n"
            "  contents: Reply\n"
            "  color: none\n"
            "  opacity: 1\n"
            "  modified: none\n"
            "  created: none\n"
            "  replies: 0\n"
            "comment: page 1 index 3\n"
            "  kind: Highlight\n"
            "  rect: 10 10 20 20\n"
            "  flags: 0\n"
            "  author: \n"
            "  contents: \n"
            "  color: none\n"
            "  opacity: 1\n"
            "  modified: none\n"
            "  created: 2014-01-01T00:00:00Z\n"
            "  replies: 0\n");
  // A page without comments is a success with empty output, not an error.
  const ProcessResult second = RunProcess({MiraPath(), "comments", file, "--page", "2"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "");
}

TEST_F(CommentsCommandTest, NotesAreAddedAndCommentsDeleted) {
  const std::string file = Write("a.pdf", Annotated());
  const std::string noted = (dir.path / "noted.pdf").string();
  // The second page has no /Annots entry yet, so this also covers adding the first annotation to a
  // page.
  ProcessResult r = RunProcess({MiraPath(), "annotate", file, "--page", "2", "--note", "50,100", "Hi", "--author", "Bo",
                                "--color", "0,1,0", "--opacity", "0.5", "-o", noted});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "added: page 2 index 1\noutput: " + noted + "\n");
  r = RunProcess({MiraPath(), "comments", noted, "--page", "2"});
  // The given point is the upper left corner of an 18 by 18 box: 50,100 gives x from 50 to 68 and
  // y from 82 to 100. Flags 28 is 4 + 8 + 16, in PDF terms print, no zoom and no rotate. The text
  // searched for ends before the dates, so these are not compared.
  EXPECT_NE(r.out.find("  rect: 50 82 68 100\n  flags: 28\n  author: Bo\n  contents: Hi\n  color: 0 1 0\n  opacity: 0.5\n"),
            std::string::npos)
      << r.out;

  // Deleting the first comment of page 1 takes its popup and its reply along; the link and the
  // highlight stay.
  const std::string deleted = (dir.path / "deleted.pdf").string();
  // The number after --delete is the index that the listing prints, not the position in /Annots.
  r = RunProcess({MiraPath(), "annotate", noted, "--page", "1", "--delete", "1", "-o", deleted});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted: page 1 index 1 replies 1\noutput: " + deleted + "\n");
  r = RunProcess({MiraPath(), "comments", deleted, "--page", "1"});
  // The highlight, index 3 before, is now the one comment left and has moved up to index 1, so no
  // index 2 may appear.
  EXPECT_EQ(r.out.find("comment: page 1 index 2"), std::string::npos);
  EXPECT_NE(r.out.find("kind: Highlight"), std::string::npos);
  if (HaveTool("qpdf")) {
    EXPECT_EQ(RunProcess({"qpdf", "--check", deleted}).exit_code, 0);
    // Object 3 is the first page, which keeps its number when the file is saved. Its array must
    // have lost 4, 5 and 7, which also proves the popup gone, as the listing would never show it.
    const ProcessResult annots = RunProcess({"qpdf", "--show-object=3", deleted});
    EXPECT_NE(annots.out.find("/Annots [ 6 0 R 8 0 R ]"), std::string::npos) << annots.out;
  }
}

// Text markup and ink added, then the page flattened: the comments become content drawn where
// they were, and the link without appearance stays.
TEST_F(CommentsCommandTest, MarkupAndInkAreAddedAndFlattened) {
  const std::string file = Write("a.pdf", Annotated());
  const std::string marked = (dir.path / "marked.pdf").string();
  // A semicolon separates the two quads, and both go into one annotation, hence a single index 1
  // below.
  ProcessResult r = RunProcess({MiraPath(), "annotate", file, "--page", "2", "--strikeout", "--quads",
                                "100,520,300,520,100,500,300,500;100,420,300,420,100,400,300,400", "--color", "1,0,0", "-o", marked});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "added: page 2 index 1\noutput: " + marked + "\n");
  const std::string inked = (dir.path / "inked.pdf").string();
  // Here the semicolon separates strokes. The second one has two equal points, so a stroke without
  // length must be accepted too.
  r = RunProcess({MiraPath(), "annotate", marked, "--page", "2", "--ink", "100,100 150,150 200,100;300,300 300,300", "--width", "4",
                  "--color", "0,0,1", "--opacity", "0.5", "-o", inked});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "added: page 2 index 2\noutput: " + inked + "\n");
  r = RunProcess({MiraPath(), "comments", inked, "--page", "2"});
  EXPECT_NE(r.out.find("kind: StrikeOut"), std::string::npos) << r.out;
  // The points span 100 to 300 both ways, and the box lies 4 units outside them on each side, the
  // same figure as the line width.
  EXPECT_NE(r.out.find("kind: Ink\n  rect: 96 96 304 304\n"), std::string::npos) << r.out;

  const std::string flat = (dir.path / "flat.pdf").string();
  r = RunProcess({MiraPath(), "flatten", inked, "-o", flat});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The two flattened are the strikeout and the ink on page 2. The five kept match the five
  // annotations of page 1, none of which is built with an appearance.
  EXPECT_EQ(r.out, "flattened: 2 annotations on 1 pages\nkept: 5\noutput: " + flat + "\n");
  r = RunProcess({MiraPath(), "comments", flat, "--page", "2"});
  EXPECT_EQ(r.out.find("comment:"), std::string::npos) << r.out;
  if (HaveTool("qpdf")) {
    EXPECT_EQ(RunProcess({"qpdf", "--check", flat}).exit_code, 0);
  }

  // As a copy: the same annotations drawn and kept, the source untouched.
  const std::string source = ReadFileBytes(inked);
  const std::string copy = (dir.path / "copy.pdf").string();
  r = RunProcess({MiraPath(), "flatten", inked, "--copy", "-o", copy});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "flattened: 2 annotations on 1 pages\nkept: 5\noutput: " + copy + "\n");
  // Comparing all bytes shows that the input was not rewritten, even with equal content.
  EXPECT_EQ(ReadFileBytes(inked), source);
  r = RunProcess({MiraPath(), "comments", copy, "--page", "2"});
  EXPECT_EQ(r.out.find("comment:"), std::string::npos) << r.out;
  if (HaveTool("qpdf")) {
    EXPECT_EQ(RunProcess({"qpdf", "--check", copy}).exit_code, 0);
  }
}

TEST_F(CommentsCommandTest, BadRequestsChangeNothing) {
  const std::string file = Write("a.pdf", Annotated());
  const std::string out = (dir.path / "out.pdf").string();
  // Exit code 2 stands for a command line refused as such: missing, conflicting or malformed
  // options. Exit code 1 stands for a well-formed request that this document cannot meet, such as
  // comment 4 on a page that lists three, or page 3 of two.
  const struct {
    std::vector<std::string> args;
    int exit;
  } kCases[] = {
      {{"annotate", file, "--page", "1", "-o", out}, 2},                                       // neither
      {{"annotate", file, "--page", "1", "--note", "1,2", "T", "--delete", "1", "-o", out}, 2},  // both
      {{"annotate", file, "--page", "1", "--note", "1", "T", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--note", "1,2", "T", "--color", "2,0,0", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--note", "1,2", "T", "--opacity", "nan", "-o", out}, 2},
      {{"annotate", file, "--page", "0", "--delete", "1", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--delete", "1", "--author", "A", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--delete", "4", "-o", out}, 1},
      {{"annotate", file, "--page", "3", "--delete", "1", "-o", out}, 1},
      {{"annotate", file, "--page", "1", "--highlight", "--quads", "1,2,3", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--highlight", "--underline", "--quads", "1,2,3,4,5,6,7,8", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--ink", "1,2 3", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--ink", "1,2 3,4", "--width", "0", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--note", "1,2", "T", "--quads", "1,2,3,4,5,6,7,8", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--highlight", "--quads", "1,2,3,4,5,6,7,8", "--match", "a", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--highlight", "--match", "", "-o", out}, 2},
      {{"annotate", file, "--page", "1", "--note", "1,2", "T", "--match", "a", "-o", out}, 2},
      {{"flatten", file}, 2},
      {{"flatten", file, "--copy", "-o", file}, 2},  // a copy never replaces its source
      {{"comments", file, "--page", "x"}, 2},
      {{"comments", file, "--page", "3"}, 1},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {MiraPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit) << c.args[3] << " " << r.err;
    // The cases share one output path, so a file left behind by one of them would fail the later
    // ones as well; the first failure reported is the one to look at.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace mira::testkit
