// The restartable consumer serves each structure leaf the marks inside its range, whatever the order
// in which the leaves are asked for: leaves in content order by one walk, a leaf behind the point
// reached from the page start again. Its worker never outlives the walk, whichever way it ends.
#include "TextDocumentSupport.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "testkit/ThreadCount.h"
#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using mira::testkit::PdfBuilder;

using mira::testkit::SettledThreadCount;
using mira::testkit::ThreadCount;

// Printable ASCII as itself, \204 the two letters "fi".
std::string OnePage(const std::string& content) {
  PdfBuilder b;
  const int cmap = b.AddStream("", testing::AsciiUnicodeMap({"<84> <00660069>"}));
  const int font =
      b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(cmap) + " 0 R >>");
  const int pages = b.Reserve();
  const int c = b.AddStream("", content);
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                         std::to_string(c) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
}

using Doc = testing::TextDocument;

// Writes down every call with its full position.
class CallLog final : public MarkHandler {
 public:
  std::vector<std::string> calls;
  std::vector<ContentPoint> chars;
  int stopAfterChars = -1;   // sets the stop flag at that many characters
  int throwAfterChars = -1;  // throws an engine error at that many characters
  std::vector<std::thread::id> charThreads;  // the thread each character was served on

  bool BeginTextRun(const ContentPoint& p, const TextBlock*, const ElementAttributes*, int32_t kind,
                    bool visible) override {
    Add("run", p, kind * 2 + visible);
    return true;
  }
  void EndTextRun(const TextBlock*) override { calls.push_back("end run"); }
  bool BeginString(const ContentPoint& p, const TextBlock*, const ElementAttributes*) override {
    Add("string", p, 0);
    return true;
  }
  void EndString(const ContentPoint& p, const TextBlock*) override { Add("end string", p, 0); }
  bool BeginGlyph(const ContentPoint& p, const TextBlock*, const ElementAttributes*, bool last) override {
    Add("glyph", p, last);
    return true;
  }
  void EndGlyph(const ContentPoint& p, const TextBlock*) override { Add("end glyph", p, 0); }
  void AddChar(const ContentPoint& p, uint32_t c, bool last) override {
    Add("char " + std::string(1, static_cast<char>(c)), p, last * 4 + charExpansion);
    chars.push_back(p);
    charThreads.push_back(std::this_thread::get_id());
    if (static_cast<int>(chars.size()) == stopAfterChars) stop = true;
    if (static_cast<int>(chars.size()) == throwAfterChars) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "handler");
  }
  void EndOfElement(const TextBlock*) override { calls.push_back("end leaf"); }

 private:
  void Add(const std::string& what, const ContentPoint& p, int extra) {
    calls.push_back(what + " " + std::to_string(p.entryIndex) + "." + std::to_string(p.stringIndex) + "." +
                    std::to_string(p.glyphIndex) + "." + std::to_string(p.charIndex) + "." +
                    std::to_string(p.isAfter) + "." + std::to_string(p.charCount) + " " + std::to_string(extra));
  }
};

const char kContent[] =
    "BT /F1 12 Tf 72 700 Td (alpha beta) Tj 0 -14 Td [(gam)-300(ma)] TJ 0 -14 Td (de\\204ne end) Tj ET\n"
    "BT /F1 12 Tf 72 600 Td (last words) Tj ET\n";

// Leaves cut from the page's characters: [first, last] character indices of a full walk, the
// positions at character level, so that one leaf starts inside a string and one inside a ligature.
struct Cut {
  size_t first, last;
};
const Cut kCuts[] = {{0, 4}, {3, 12}, {13, 16}, {17, 17}, {18, 22}, {22, 31}, {5, 9}};

class RestartableTextDLConsumerTest : public ::testing::Test {
 protected:
  RestartableTextDLConsumerTest() : doc_(OnePage(kContent)) {
    // The whole page as one leaf gives every character's position.
    PageStructure whole(0);
    TextBlock all;
    all.range.end.entryIndex = all.range.end.stringIndex = all.range.end.glyphIndex = UINT32_MAX;
    all.range.end.isAfter = 1;
    whole.root()->AddChild(whole.NewElement(Leaf(), &all));
    whole.Finish();
    CallLog log;
    RestartableTextDLConsumer consumer(doc_.settings, 0, {}, whole);
    WalkStructureMarks(whole, consumer, log);
    chars_ = log.chars;
  }

  static ElementAttributes Leaf() {
    ElementAttributes a;
    a.kind = 2;
    a.role = 3;
    a.flag = a.blockFlag = 1;
    return a;
  }

  // A structure whose leaves are the cuts, in the order given.
  std::unique_ptr<PageStructure> Structure(const std::vector<size_t>& order) const {
    auto s = std::make_unique<PageStructure>(0);
    for (size_t i : order) {
      TextBlock b;
      b.range = {chars_.at(kCuts[i].first), chars_.at(kCuts[i].last)};
      s->root()->AddChild(s->NewElement(Leaf(), &b));
    }
    s->Finish();
    return s;
  }

  // What leaf `i` gets from a walk of its own.
  std::vector<std::string> Alone(size_t i) const {
    auto s = Structure({i});
    CallLog log;
    RestartableTextDLConsumer consumer(doc_.settings, 0, {}, *s);
    WalkStructureMarks(*s, consumer, log);
    return log.calls;
  }

  Doc doc_;
  std::vector<ContentPoint> chars_;
};

TEST_F(RestartableTextDLConsumerTest, EveryLeafGetsTheMarksInsideItsRange) {
  // "alpha beta" "gam" "ma" "de" "fi" "ne end" "last words": 35 characters, the ligature's two (17
  // and 18) at character level.
  ASSERT_EQ(chars_.size(), 35u);
  EXPECT_EQ(chars_[18].charIndex, 1);
  EXPECT_EQ(chars_[18].charCount, 2);
  for (size_t i = 0; i < std::size(kCuts); ++i) {
    auto s = Structure({i});
    CallLog log;
    RestartableTextDLConsumer consumer(doc_.settings, 0, {}, *s);
    WalkStructureMarks(*s, consumer, log);
    const std::vector<ContentPoint> want(chars_.begin() + kCuts[i].first, chars_.begin() + kCuts[i].last + 1);
    EXPECT_EQ(log.chars, want) << "leaf " << i;
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back(), "end leaf");
  }
}

TEST_F(RestartableTextDLConsumerTest, AnyOrderOfLeavesServesEachAsAWalkOfItsOwn) {
  const std::vector<std::vector<size_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {2, 0, 5, 1, 6, 3, 4}, {3, 3, 0, 0}, {5, 6}};
  std::vector<std::vector<std::string>> alone;
  for (size_t i = 0; i < std::size(kCuts); ++i) alone.push_back(Alone(i));
  for (const auto& order : orders) {
    std::vector<std::string> want;
    for (size_t i : order) want.insert(want.end(), alone[i].begin(), alone[i].end());
    // The whole tree at once.
    auto s = Structure(order);
    CallLog whole;
    RestartableTextDLConsumer all(doc_.settings, 0, {}, *s);
    WalkStructureMarks(*s, all, whole);
    EXPECT_EQ(whole.calls, want) << "tree order " << ::testing::PrintToString(order);
    EXPECT_EQ(all.walksStarted(), 1u);
    // One leaf at a time on one consumer.
    CallLog steps;
    RestartableTextDLConsumer stepped(doc_.settings, 0, {}, *s);
    for (StructureElement* leaf : s->root()->children()) EXPECT_TRUE(RunStructureWorker(stepped, *leaf, steps));
    EXPECT_EQ(steps.calls, want) << "step order " << ::testing::PrintToString(order);
  }
}

TEST_F(RestartableTextDLConsumerTest, AWholeTreeWalkServesItsLeavesOnTheWalkingThread) {
  // Every leaf is known before the walk starts, so the page is played once, here, in any leaf order;
  // the marks are those of the step-by-step walk.
  const std::vector<std::vector<size_t>> orders = {{0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {2, 0, 5, 1, 6, 3, 4}};
  for (const auto& order : orders) {
    auto s = Structure(order);
    CallLog whole, steps;
    RestartableTextDLConsumer all(doc_.settings, 0, {}, *s);
    WalkStructureMarks(*s, all, whole);
    RestartableTextDLConsumer stepped(doc_.settings, 0, {}, *s);
    for (StructureElement* leaf : s->root()->children()) EXPECT_TRUE(RunStructureWorker(stepped, *leaf, steps));
    EXPECT_EQ(whole.calls, steps.calls) << ::testing::PrintToString(order);
    EXPECT_EQ(all.walksStarted(), 1u);
    ASSERT_FALSE(whole.charThreads.empty());
    for (const std::thread::id& t : whole.charThreads) EXPECT_EQ(t, std::this_thread::get_id());
  }
}

TEST_F(RestartableTextDLConsumerTest, NoWorkerOutlivesItsWalk) {
  auto s = Structure({0, 1, 2, 3, 4, 5, 6});
  // A finished channel parks its idle worker with the calling thread for the next walk (a whole-page
  // walk needs none): one leaf read first, so the count below holds that parked worker.
  {
    RestartableTextDLConsumer warm(doc_.settings, 0, {}, *s);
    CallLog log;
    ASSERT_TRUE(RunStructureWorker(warm, *s->root()->children()[0], log));
  }
  const int before = ThreadCount();
  struct Case {
    const char* name;
    int stopAfter, throwAfter;
    bool earlyEnd;
    int32_t page;
  };
  const Case cases[] = {
      {"whole walk", -1, -1, false, 0},   {"handler stops", 3, -1, false, 0}, {"handler fails", -1, 3, false, 0},
      {"caller leaves early", -1, -1, true, 0}, {"missing page", -1, -1, false, 5},
  };
  for (const Case& c : cases) {
    CallLog log;
    log.stopAfterChars = c.stopAfter;
    log.throwAfterChars = c.throwAfter;
    bool failed = false;
    {
      RestartableTextDLConsumer consumer(doc_.settings, c.page, {}, *s);
      try {
        if (c.earlyEnd) {
          ASSERT_TRUE(RunStructureWorker(consumer, *s->root()->children()[1], log));
          EXPECT_EQ(log.chars.size(), 10u) << c.name;
        } else {
          WalkStructureMarks(*s, consumer, log);
        }
      } catch (const velloria::error& e) {
        failed = true;
        EXPECT_NE(e.code, kVellorRuntimeOperationErr) << c.name;
      }
    }
    EXPECT_EQ(SettledThreadCount(before), before) << c.name;
    EXPECT_EQ(failed, c.throwAfter > 0 || c.page != 0) << c.name;
    if (c.stopAfter > 0) {
      // Nothing reaches the handler once it has stopped.
      EXPECT_EQ(log.chars.size(), static_cast<size_t>(c.stopAfter)) << c.name;
      EXPECT_NE(log.calls.back(), "end leaf") << c.name;
    }
    if (c.throwAfter > 0) {
      EXPECT_EQ(log.chars.size(), static_cast<size_t>(c.throwAfter)) << c.name;
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::textextract
