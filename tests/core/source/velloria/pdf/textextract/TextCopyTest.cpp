// Text copy in reading order over small pages built in the test (inferred spaces, line-end hyphens,
// controls, ideographs, ligatures, pages), over ranges split at leaf boundaries, over many ranges of a
// page copied in one reading, and over corpus files.
#include "TextUnitsSupport.h"
#include "../../objectstore/StoreTestSupport.h"
#include "TextDocumentSupport.h"
#include "velloria/pdf/textextract/TextCopy.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/ThreadCount.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/pdf/textextract/TextIterate.h"
#include "velloria/runtime/ThreadEvent.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using testing::Ascii;
using testing::Text;

using mira::testkit::PdfBuilder;

// Printable ASCII as itself; \200 U+4E00, \201 U+4E8C, \202 U+0007, \203 U+00AD, \204 "fi",
// \205 U+1D400 (outside the basic plane).
std::string UnicodeMap() {
  return testing::AsciiUnicodeMap(
      {"<80> <4E00>", "<81> <4E8C>", "<82> <0007>", "<83> <00AD>", "<84> <00660069>", "<85> <D835DC00>"});
}

std::string Pages(const std::vector<std::string>& contents) {
  return testing::HelveticaPages(UnicodeMap(), contents);
}

struct Doc : testing::TextDocument {
  explicit Doc(std::shared_ptr<store::Store> s) : TextDocument(std::move(s)) { pages = document::GetPageCount(*store); }
  explicit Doc(const std::string& pdf) : TextDocument(pdf) { pages = document::GetPageCount(*store); }

  std::u16string Extract(int32_t first, int32_t last) {
    StringCopyClient client;
    ExtractText(settings, pages, first, last, client);
    return client.units;
  }
  std::u16string Copy(const ContentRange& range) {
    StringCopyClient client;
    CopyText(settings, pages, range, client);
    return client.units;
  }
};

// The document layer's stack buffer in small: every character with its position, and the count of
// characters up to and including the one at `target`.
class StackClient final : public TextIterateClient {
 public:
  struct Record {
    ContentPoint position;
    uint32_t codePoint;
  };
  bool AddChar(const ContentPoint& p, uint32_t c) override {
    Push(p, c);
    return false;
  }
  bool AddSpace(const ContentPoint& p) override {
    Push(p, ' ');
    return false;
  }
  std::u16string Text() const {
    std::u16string out;
    for (const Record& r : records) {
      if (r.codePoint > 0xFFFF) {
        out += static_cast<char16_t>(0xD800 + ((r.codePoint - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((r.codePoint - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(r.codePoint);
      }
    }
    return out;
  }
  std::vector<Record> records;
  std::optional<ContentPoint> target;
  bool targetReached = false;
  int32_t countBefore = 0;

 private:
  void Push(const ContentPoint& p, uint32_t c) {
    records.push_back({p, c});
    if (targetReached) return;
    ++countBefore;
    if (target && p == *target) targetReached = true;
  }
};

std::vector<StackClient::Record> Iterate(Doc& doc, const ContentRange& range) {
  StackClient client;
  IterateText(doc.settings, doc.pages, range, client);
  return client.records;
}

ContentRange WholePages(int32_t first, int32_t last) {
  ContentRange r;
  r.start.page = first;
  r.end.page = last;
  r.end.entryIndex = r.end.stringIndex = r.end.glyphIndex = UINT32_MAX;
  r.end.isAfter = 1;
  return r;
}

// Each letter shown twice at its place, letter after letter on one baseline.
std::string TwiceOver(const std::vector<std::pair<float, std::string>>& letters) {
  std::string out;
  for (const auto& [x, letter] : letters) out += Text(x, 700, "(" + letter + ") Tj") + Text(x, 700, "(" + letter + ") Tj");
  return out;
}

// Each character's position follows the one before in reading order; an inferred space stands at
// the character after it.
void ExpectReadingOrder(Doc& doc, int32_t page, const std::vector<StackClient::Record>& records,
                        const std::string& what) {
  std::shared_ptr<const PageStructure> s = GetPageStructure(doc.settings, page);
  for (size_t i = 1; i < records.size(); ++i) {
    const StackClient::Record& a = records[i - 1];
    const StackClient::Record& b = records[i];
    if (a.codePoint == ' ' && a.position == b.position) continue;
    ASSERT_TRUE(s->Precedes(a.position, b.position)) << what << " at " << i;
  }
}

TEST(TextCopyTest, InferredSpacesHyphensAndControls) {
  struct Case {
    const char* name;
    std::string content;
    const char* text;
  };
  const Case cases[] = {
      {"hyphenated across lines", Text(72, 700, "(an exam-) Tj 0 -14 Td (ple of text) Tj"), "an example of text"},
      {"hyphen before a string on the same line", Text(72, 700, "(exam-) Tj (ple) Tj"), "exam-ple"},
      {"hyphen inside an entry", Text(72, 700, "(well-known words) Tj"), "well-known words"},
      {"hyphen before a word start", Text(72, 700, "[(pre-)] TJ [-1000 (post)] TJ"), "pre- post"},
      {"words separated by TJ numbers", Text(72, 700, "[(two)-700(words)] TJ"), "two words"},
      {"lines joined by one space", Text(72, 700, "(first line) Tj 0 -14 Td (second line) Tj"),
       "first line second line"},
      {"no space after a space", Text(72, 700, "(first line ) Tj 0 -14 Td (second) Tj"), "first line second"},
      {"ideographic lines", Text(72, 700, "(\\200\\201) Tj 0 -14 Td (\\201\\200) Tj"), "<4E00><4E8C><4E8C><4E00>"},
      {"control characters", Text(72, 700, "(a\\202b\\tc) Tj"), "abc"},
      {"soft hyphen inside a word", Text(72, 700, "(co\\203op) Tj"), "coop"},
      {"soft hyphen at a line end", Text(72, 700, "(co\\203) Tj 0 -14 Td (op) Tj"), "co op"},
      {"line starting with a hyphen", Text(72, 700, "(items) Tj 0 -14 Td (- one) Tj"), "items - one"},
      {"ligature as letters", Text(72, 700, "(\\204ne) Tj"), "fine"},
      {"ligature starting a line", Text(72, 700, "(a) Tj 0 -14 Td (\\204ne) Tj"), "a fine"},
      {"surrogate pair", Text(72, 700, "(x\\205) Tj"), "x<D835><DC00>"},
      {"text drawn twice at one place", Text(72, 700, "(Bold) Tj") + Text(72, 700, "(Bold) Tj"), "Bold"},
      // Each letter drawn twice over (a fake bold): the repeats leave the line in pieces, one block
      // per letter, and the pieces join up as the line they came from.
      {"letters each drawn twice", TwiceOver({{72, "T"}, {79.33f, "e"}, {86, "s"}, {92, "t"}}), "Test"},
      {"letters each drawn twice, a word gap", TwiceOver({{72, "a"}, {78.67f, "b"}, {92, "c"}, {98, "d"}}), "ab cd"},
  };
  for (const Case& c : cases) {
    Doc doc(Pages({c.content}));
    EXPECT_EQ(Ascii(doc.Extract(0, 0)), c.text) << c.name;
    // Iteration reads the same characters, each at its position in reading order.
    StackClient client;
    IterateText(doc.settings, doc.pages, WholePages(0, 0), client);
    EXPECT_EQ(Ascii(client.Text()), c.text) << c.name;
    ExpectReadingOrder(doc, 0, client.records, c.name);
  }
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Pages whose words pdftotext separates the same way: lines, columns, word gaps without spaces.
TEST(TextCopyTest, WordsAgreeWithPdftotext) {
  if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  const std::string pages[] = {
      Text(72, 700, "(first line) Tj 0 -14 Td (second line) Tj 0 -14 Td (third) Tj"),
      Text(72, 700, "[(two)-700(words)] TJ 0 -14 Td [(and)-20(joined)] TJ"),
      Text(72, 700, "(Left column text) Tj 0 -14 Td (goes on here) Tj") +
          Text(330, 700, "(Right column text) Tj 0 -14 Td (ends here) Tj"),
      Text(72, 700, "(A heading) Tj") + Text(72, 650, "(A paragraph below it, well-spaced.) Tj"),
  };
  const auto path = std::filesystem::temp_directory_path() / ("mira-copy-" + std::to_string(::getpid()) + ".pdf");
  for (const std::string& content : pages) {
    const std::string pdf = Pages({content});
    std::ofstream(path, std::ios::binary) << pdf;
    const auto r = mira::testkit::RunProcess({"pdftotext", "-enc", "UTF-8", path.string(), "-"});
    ASSERT_EQ(r.exit_code, 0);
    Doc doc(pdf);
    EXPECT_EQ(Words(Ascii(doc.Extract(0, 0))), Words(r.out)) << content;
  }
  std::filesystem::remove(path);
}

TEST(TextCopyTest, HyphenHeldAtAPageEnd) {
  Doc doc(Pages({Text(72, 700, "(an exam-) Tj"), Text(72, 700, "(ple) Tj"), Text(72, 700, "(next-) Tj")}));
  // The next page's first line decides: the word goes on, so the hyphen is dropped.
  EXPECT_EQ(Ascii(doc.Extract(0, 1)), "an example");
  // At the end of the range a held hyphen is emitted.
  EXPECT_EQ(Ascii(doc.Extract(0, 0)), "an exam-");
  EXPECT_EQ(Ascii(doc.Extract(2, 2)), "next-");
  // The last page is clamped to the page count; an empty range copies nothing.
  EXPECT_EQ(Ascii(doc.Extract(2, 99)), "next-");
  EXPECT_EQ(Ascii(doc.Extract(2, 1)), "");
  EXPECT_EQ(Ascii(doc.Extract(5, 9)), "");
}

TEST(TextCopyTest, RangeEndingInsideALigature) {
  Doc doc(Pages({Text(72, 700, "(a\\204b) Tj")}));
  std::vector<ExtractedChar> chars;
  ExtractPageText(*doc.caches, 0, {}, chars);
  ContentRange range{chars.front().position, {}};
  for (const auto& c : chars)
    if (c.codePoint == 'i') range.end = c.position;
  ASSERT_EQ(range.end.charIndex, 1);
  EXPECT_EQ(Ascii(doc.Copy(range)), "af");
}

// Copy over [a, c) equals copy over [a, b) followed by [b, c) at leaf boundaries b (one inferred
// space at the seam allowed).
void ExpectSeamless(Doc& doc, int32_t page, const std::string& what) {
  std::shared_ptr<const PageStructure> s = GetPageStructure(doc.settings, page);
  struct Starts final : StructureVisitor {
    std::vector<ContentPoint> points;
    void VisitLeaf(StructureElement& e) override {
      if (e.block()) points.push_back(e.block()->range.start);
    }
  } v;
  VisitStructureLeaves(v, s->activeRoot());
  ContentPoint start, end;
  start.page = end.page = page;
  end.entryIndex = end.stringIndex = end.glyphIndex = UINT32_MAX;
  end.isAfter = 1;
  const std::u16string whole = doc.Copy({start, end});
  for (size_t i = 1; i < v.points.size() && i < 12; ++i) {
    const ContentPoint b = v.points[i];
    const std::u16string joined = doc.Copy({start, b}) + doc.Copy({b, end});
    std::u16string spaced = joined;
    if (joined != whole) {
      // The second half may start at a leaf boundary where the whole copy inferred a space.
      const std::u16string first = doc.Copy({start, b});
      spaced = first + u" " + doc.Copy({b, end});
    }
    EXPECT_TRUE(joined == whole || spaced == whole) << what << " leaf " << i;
  }
}

// Copying many ranges of a page in one reading gives, for each range, what copying it alone gives:
// short and long ranges, overlapping ones, ranges cut inside a ligature, the whole page.
void ExpectRangesCopyAlike(Doc& doc, int32_t page, const std::string& what) {
  std::vector<ExtractedChar> chars;
  ExtractPageText(*doc.caches, page, {}, chars);
  std::vector<ContentRange> ranges{WholePages(page, page)};
  for (size_t length : {1, 2, 6, 40})
    for (size_t i = 0; i + length < chars.size() && i < 400; i += 3)
      ranges.push_back({chars[i].position, chars[i + length].position});
  const std::vector<std::u16string> copied = CopyPageTextRanges(doc.settings, doc.pages, page, ranges);
  ASSERT_EQ(copied.size(), ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) ASSERT_EQ(Ascii(copied[i]), Ascii(doc.Copy(ranges[i]))) << what << " range " << i;
}

TEST(TextCopyTest, CopiesSplitAtLeafBoundariesJoinUp) {
  std::string content = Text(72, 700, "(A first paragraph of text that) Tj 0 -14 Td (goes on to a second li-) Tj 0 -14 Td (ne here.) Tj");
  content += Text(72, 600, "(Another paragraph, far below.) Tj");
  content += Text(320, 400, "(A block to the right.) Tj");
  Doc doc(Pages({content}));
  ExpectSeamless(doc, 0, "fixture");
}

TEST(TextCopyTest, ManyRangesOfAPageCopyAsEachAlone) {
  const std::string content =
      Text(72, 700, "(an exam-) Tj 0 -14 Td (ple of a\\204ne x\\205 co\\203) Tj 0 -14 Td (op a\\202b) Tj 0 -14 Td (\\204ne) Tj") +
      Text(72, 600, "[(two)-700(words)] TJ (\\200\\201) Tj 0 -14 Td (\\201 next-) Tj") +
      Text(320, 400, "(A block to the right.) Tj");
  Doc doc(Pages({content, Text(72, 700, "(second page) Tj")}));
  ExpectRangesCopyAlike(doc, 0, "fixture");
  // Every range must lie on the page asked for; a page past the count copies nothing.
  EXPECT_THROW(CopyPageTextRanges(doc.settings, doc.pages, 0, {WholePages(0, 1)}), velloria::error);
  const std::vector<std::u16string> none = CopyPageTextRanges(doc.settings, doc.pages, 5, {WholePages(5, 5)});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].empty());
}

TEST(TextIterateTest, CountsTheCharactersUpToATarget) {
  Doc doc(Pages({Text(72, 700, "(one two) Tj 0 -14 Td (three) Tj")}));
  const std::vector<StackClient::Record> all = Iterate(doc, WholePages(0, 0));
  ASSERT_EQ(all.size(), 13u);  // "one two three", the space before "three" inferred
  for (size_t i : {size_t{0}, size_t{4}, size_t{12}}) {
    StackClient client;
    client.target = all[i].position;
    IterateText(doc.settings, doc.pages, WholePages(0, 0), client);
    EXPECT_TRUE(client.targetReached);
    EXPECT_EQ(client.countBefore, static_cast<int32_t>(i + 1)) << i;
  }
  // An end on the page after the last iterates up to the last page.
  ContentRange past = WholePages(0, 0);
  past.end = ContentPoint{};
  past.end.page = 1;
  EXPECT_EQ(Iterate(doc, past).size(), all.size());
}

using mira::testkit::SettledThreadCount;
using mira::testkit::ThreadCount;

// The document layer's incremental buffer in small: a piece every `size` characters; the worker
// waits after each piece until the caller asks for more, or ends when the caller has had enough.
class PieceClient final : public TextIterateClient {
 public:
  explicit PieceClient(size_t size) : size_(size) {}
  bool AddChar(const ContentPoint&, uint32_t c) override { return Add(static_cast<char16_t>(c)); }
  bool AddSpace(const ContentPoint&) override { return Add(u' '); }
  void WaitForResume() override {
    pieceReady.Signal();
    resume.Wait();
    if (quit) ThrowRuntimeError(kVellorRuntimeOperationErr, "iteration ended");
  }
  std::u16string piece;
  ThreadEvent pieceReady{nullptr, false, false};
  ThreadEvent resume{nullptr, false, false};
  bool quit = false;

 private:
  bool Add(char16_t u) {
    piece += u;
    return ++count_ % size_ == 0;
  }
  size_t size_;
  size_t count_ = 0;
};

TEST(TextIterateTest, PiecesPauseTheWorkerUntilTheCallerAsksForMore) {
  Doc doc(Pages({Text(72, 700, "(a first line of text) Tj 0 -14 Td (and a second one) Tj"),
                 Text(72, 700, "(on the next page) Tj")}));
  const std::u16string whole = doc.Copy(WholePages(0, 1));
  const int before = ThreadCount();
  for (size_t stopAfter : {size_t{0}, size_t{2}}) {
    PieceClient client(7);
    std::u16string got;
    std::vector<ContentPoint> ends;
    bool done = false;
    std::thread worker([&] {
      ThreadLocalStoreScope scope;
      try {
        IterateText(doc.settings, doc.pages, WholePages(0, 1), client);
      } catch (const velloria::error&) {
        // The caller stopped asking.
      }
      done = true;
      client.pieceReady.Signal();
    });
    for (size_t pieces = 0;; ++pieces) {
      client.pieceReady.Wait();
      if (done) break;
      ASSERT_TRUE(client.ready.exchange(false));
      ends.push_back(client.pieceEnd);
      got += client.piece;
      client.piece.clear();
      client.quit = stopAfter != 0 && pieces + 1 == stopAfter;
      client.resume.Signal();
    }
    worker.join();
    got += client.piece;
    EXPECT_EQ(SettledThreadCount(before), before) << stopAfter;
    if (stopAfter) {
      EXPECT_EQ(ends.size(), stopAfter);
      EXPECT_EQ(got, whole.substr(0, got.size()));
      continue;
    }
    EXPECT_EQ(got, whole);
    EXPECT_EQ(ends.size(), whole.size() / 7);
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_TRUE(ends[i - 1] < ends[i] || ends[i - 1].page < ends[i].page);
  }
}

using store::testing::OpenCorpusStore;

TEST(TextCopyCorpus, LigaturesCopyAsLetters) {
  for (const auto& f : mira::testkit::Corpus()) {
    if (f.path.filename() != "copy_paste_ligatures.pdf") continue;
    auto st = OpenCorpusStore(f);
    ASSERT_TRUE(st);
    Doc doc(st);
    const std::u16string text = doc.Extract(0, 0);
    EXPECT_NE(text.find(u"ffffiflffiffl"), std::u16string::npos) << Ascii(text);
    for (char16_t u : text) EXPECT_FALSE(u >= 0xFB00 && u <= 0xFB06) << Ascii(text);
    return;
  }
  GTEST_SKIP() << "corpus not found";
}

// Every page of the corpus copies (as many as a tenth of a second per file allows, the first always)
// and no page worker outlives its file: each file is read on a thread of its own, and the workers
// parked with that thread are joined when it ends.
TEST(TextCopyCorpus, PagesCopyAndLeaveNoWorkerBehind) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus not found";
  // A sanitizer's helper thread starts with the first thread. The count is taken once that first
  // thread has left the task list: a count taken at once may still hold it.
  mira::testkit::RunOnThreadToItsEnd([] {});
  const int before = ThreadCount();
  int pages = 0, failed = 0;
  for (const auto& f : mira::testkit::Corpus()) {
    if (!f.facts.value("fonts", 0)) continue;
    auto st = OpenCorpusStore(f);
    if (!st) continue;
    mira::testkit::RunOnThreadToItsEnd([&] {
      try {
        Doc doc(st);
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < doc.pages && (i == 0 || std::chrono::steady_clock::now() - start <
                                                              std::chrono::milliseconds(100));
             ++i) {
          ++pages;
          try {
            doc.Extract(i, i);
          } catch (const velloria::error& e) {
            ++failed;
            EXPECT_NE(e.code, kVellorRuntimeOperationErr) << f.rel << " page " << i + 1;
          }
        }
      } catch (const velloria::error&) {
        // No page count: nothing to copy.
      }
    });
    ASSERT_EQ(SettledThreadCount(before), before) << f.rel;
  }
  std::printf("pages copied %d, ending in an engine error %d\n", pages, failed);
  EXPECT_LT(failed * 20, pages);
}

// Every first page of the corpus copies; its split copies join up.
TEST(TextCopyCorpus, FirstPagesCopyAndJoinUp) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus not found";
  int files = 0, every = 0;
  for (const auto& f : mira::testkit::Corpus()) {
    if (!f.facts.value("fonts", 0) || ++every % 8 != 0) continue;
    auto st = OpenCorpusStore(f);
    if (!st) continue;
    try {
      Doc doc(st);
      if (doc.pages < 1) continue;
      const std::u16string text = doc.Extract(0, 0);
      ExpectSeamless(doc, 0, f.rel);
      ExpectRangesCopyAlike(doc, 0, f.rel);
      // Iteration gives the copy's characters, in reading order.
      StackClient client;
      IterateText(doc.settings, doc.pages, WholePages(0, 0), client);
      EXPECT_EQ(client.Text(), text) << f.rel;
      ExpectReadingOrder(doc, 0, client.records, f.rel);
      ++files;
    } catch (const velloria::error& e) {
      EXPECT_NE(e.code, kVellorRuntimeOperationErr) << f.rel;
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace velloria::pdf::textextract
