// Opening files: header search, startxref, tables, streams, hybrid files, /Prev chains, object
// streams and repair.
#include "StoreTestSupport.h"

#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velloria::pdf::store {
namespace {

using testing::ErrorCode;
using testing::OpenBytes;
using testing::RawPdf;

std::string TwoPages() { return mira::testkit::PdfBuilder::Pages({"BT ET", "0 0 m"}); }

int32_t Pages(Store& s) { return document::GetPageCount(s); }

TEST(StoreOpen, HeaderAnywhereInTheFirst1024Bytes) {
  for (size_t junk : {0, 100, 1020}) {
    const std::string file = std::string(junk, 'x') + TwoPages();
    std::shared_ptr<Store> s;
    EXPECT_EQ(ErrorCode([&] { s = OpenBytes(file); }), -1) << junk;
    if (!s) continue;
    EXPECT_EQ(s->header_offset(), static_cast<int64_t>(junk));
    EXPECT_FALSE(s->repaired()) << "offsets must be read relative to the header";
    EXPECT_EQ(Pages(*s), 2);
    EXPECT_EQ(s->header_version(), "1.7");
  }
}

TEST(StoreOpen, FileWithoutAHeaderInTheWindowOpensFromItsObjects) {
  const std::string pages = TwoPages();
  const std::string headless = pages.substr(pages.find('\n') + 1);
  // Junk pushing the header out of the window, or no header at all: read from byte 0, rebuilt by
  // scanning when the offsets lead nowhere.
  for (const std::string& file : {std::string(1021, 'x') + pages, headless}) {
    std::shared_ptr<Store> s;
    ASSERT_EQ(ErrorCode([&] { s = OpenBytes(file); }), -1) << file.substr(0, 40);
    EXPECT_EQ(s->header_offset(), 0);
    EXPECT_FALSE(s->has_header());
    EXPECT_EQ(s->header_version(), "");
    EXPECT_EQ(Pages(*s), 2);
  }
  // Bytes with neither a header nor objects are no PDF file.
  for (const char* bytes : {"%PD", "", "hello world\n", "xref\n0 1\ntrailer\n<< >>\n"})
    EXPECT_EQ(ErrorCode([&] { OpenBytes(bytes); }), kVellorRuntimeBadFileErr) << bytes;
}

TEST(StoreOpen, BadStartXRefGoesToRepair) {
  const std::string good = TwoPages();
  const size_t sx = good.rfind("startxref");
  const std::string tail = "%%EOF\n";
  for (const char* v : {"0", "12.5", "99999999999", "/Name", "", "5"}) {
    std::string file = good.substr(0, sx) + "startxref\n" + v + "\n" + tail;
    std::shared_ptr<Store> s;
    ASSERT_EQ(ErrorCode([&] { s = OpenBytes(file); }), -1) << v;
    EXPECT_TRUE(s->repaired()) << v;
    EXPECT_EQ(Pages(*s), 2) << v;
  }
  std::shared_ptr<Store> s = OpenBytes(good.substr(0, sx));
  EXPECT_TRUE(s->repaired());
  EXPECT_EQ(Pages(*s), 2);
}

// One page, rotated by 90 degrees in an incremental update whose section lists only the page.
std::string RotatedByAnUpdate() {
  RawPdf f;
  f.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Obj(3, "<< /Type /Page /Parent 2 0 R /Rotate 0 >>");
  const size_t x1 = f.Table({1, 2, 3}, "/Size 4 /Root 1 0 R");
  f.StartXRef(x1);
  f.Obj(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>");
  const size_t x2 = f.Table({3}, "/Size 4 /Root 1 0 R /Prev " + std::to_string(x1));
  f.StartXRef(x2);
  return f.bytes;
}

TEST(StoreOpen, LastStartXRefOfIncrementalUpdatesWins) {
  auto s = OpenBytes(RotatedByAnUpdate());
  EXPECT_FALSE(s->repaired());
  EXPECT_EQ(document::GetPageBoxes(document::GetPageDictionary(*s, 0)).rotation, 90);
  EXPECT_EQ(s->highest_object_number(), 3);
}

// Sections live in the resource pool: a purge drops the older revision's section and the objects
// nobody holds, which are read again on their next use; the newest section stays, with any edit
// made to its trailer.
TEST(StoreOpen, PurgedSectionsAreReadAgainAndTheNewestKeepsItsTrailer) {
  auto s = OpenBytes(RotatedByAnUpdate());
  EXPECT_EQ(Pages(*s), 1);
  s->GetTrailer().SetInteger("Edited", 7);
  for (int round = 0; round < 2; ++round) {
    kz4::PurgeCachesForMemoryWarning(0);
    EXPECT_EQ(s->GetTrailer().GetInteger("Edited", 0), 7);
    EXPECT_EQ(Pages(*s), 1);  // objects 1 and 2 come from the older section
    EXPECT_EQ(document::GetPageBoxes(document::GetPageDictionary(*s, 0)).rotation, 90);
  }
}

TEST(StoreOpen, ReloadAfterAnAppendedUpdateSeesTheNewSection) {
  RawPdf f = RawPdf::EmptyDocument();
  const size_t x1 = f.Table({1, 2}, "/Size 3 /Root 1 0 R");
  f.StartXRef(x1);
  auto s = OpenBytes(f.bytes);
  EXPECT_EQ(s->highest_object_number(), 2);
  Object catalog = s->ResolveReference({1, 0});  // cached objects survive the reload

  f.Obj(3, "(appended)");
  const size_t x2 = f.Table({3}, "/Size 4 /Root 1 0 R /Prev " + std::to_string(x1));
  f.StartXRef(x2);
  s->ReloadAfterUpdate(data_io::MakeMemoryStore(std::string_view(f.bytes)));
  EXPECT_EQ(s->highest_object_number(), 3);
  EXPECT_EQ(s->newest_section_offset(), static_cast<int64_t>(x2));
  EXPECT_EQ(s->ResolveReference({1, 0}).value(), catalog.value());
  EXPECT_TRUE(s->ResolveReference({4, 0}).IsNull());
  EXPECT_EQ(s->ResolveReference({3, 0}).StringValue(), "appended");
}

TEST(StoreOpen, PrevCycleIsRebuiltByScanning) {
  RawPdf f = RawPdf::EmptyDocument();
  // Two sections whose /Prev point at each other; object 7 is in neither.
  // The first section's /Prev is patched to the second's offset once that is known.
  const size_t x1 = f.Table({1}, "/Size 3 /Root 1 0 R /Prev 0000000000");
  const size_t x2 = f.Table({2}, "/Size 3 /Root 1 0 R /Prev " + std::to_string(x1));
  char pad[16];
  std::snprintf(pad, sizeof pad, "%010zu", x2);
  f.bytes.replace(f.bytes.find("/Prev 0000000000") + 6, 10, pad);
  f.StartXRef(x2);
  // The loop is found at the open, and the file is rebuilt from its objects as other readers do.
  auto s = OpenBytes(f.bytes);
  EXPECT_TRUE(s->repaired());
  EXPECT_EQ(s->FindXRefEntry(7).kind, XRefEntry::kAbsent);
  EXPECT_TRUE(s->ResolveReference({7, 0}).IsNull());
  EXPECT_TRUE(s->ResolveReference({1, 0}).IsDictionary());
}

TEST(XRefTable, SingleSubsectionStartingAtOneIsReadFromZero) {
  // Writers that number the only subsection from 1 still list object 0 first.
  RawPdf f = RawPdf::EmptyDocument();
  const size_t x = f.bytes.size();
  char buf[200];
  std::snprintf(buf, sizeof buf, "xref\n1 3\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n", f.offsets[1],
                f.offsets[2]);
  f.bytes += buf;
  f.bytes += "trailer\n<< /Size 3 /Root 1 0 R >>\n";
  f.StartXRef(x);
  auto s = OpenBytes(f.bytes);
  EXPECT_FALSE(s->repaired());
  EXPECT_EQ(s->FindXRefEntry(0).kind, XRefEntry::kFree);
  EXPECT_EQ(s->FindXRefEntry(2).kind, XRefEntry::kInUse);
  EXPECT_EQ(Pages(*s), 0);
}

TEST(XRefTable, NineteenByteEntriesAndLargeSubsections) {
  // 300 objects so the subsection spans three chunks; entries end in a single LF.
  RawPdf f = RawPdf::EmptyDocument();
  for (int n = 3; n < 300; ++n) f.Obj(n, std::to_string(n * 10));
  const size_t x = f.bytes.size();
  f.bytes += "xref\n0 300\n0000000000 65535 f\n";
  char line[32];
  for (int n = 1; n < 300; ++n) {
    std::snprintf(line, sizeof line, "%010zu 00000 n\n", f.offsets[n]);
    f.bytes += line;
  }
  f.bytes += "trailer\n<< /Size 300 /Root 1 0 R >>\n";
  f.StartXRef(x);
  auto s = OpenBytes(f.bytes);
  ASSERT_FALSE(s->repaired());
  for (int n : {3, 127, 128, 200, 255, 256, 299}) {
    Object o = s->ResolveReference({n, 0});
    ASSERT_TRUE(o.IsInteger()) << n;
    EXPECT_EQ(o.IntegerValue(), n * 10);
  }
}

TEST(XRefTable, EntriesOfUnevenLengthAreReadAsTokens) {
  // Entry endings: the standard two bytes, three bytes ("f \r\n"), and a mix with trailing spaces.
  for (const char* endings : {" \n| \n| \n| \n", " \r\n| \r\n| \r\n| \r\n", "\n|   \n|\n| \n"}) {
    std::vector<std::string> ends;
    for (std::string e = endings; !e.empty();) {
      const size_t bar = e.find('|');
      ends.push_back(e.substr(0, bar));
      e = bar == std::string::npos ? "" : e.substr(bar + 1);
    }
    RawPdf f = RawPdf::EmptyDocument();
    f.Obj(3, "(three)");
    const size_t x = f.bytes.size();
    f.bytes += "xref\n0 4\n0000000000 65535 f" + ends[0];
    char line[32];
    for (int n = 1; n <= 3; ++n) {
      std::snprintf(line, sizeof line, "%010zu 00000 n", f.offsets[n]);
      f.bytes += line + ends[static_cast<size_t>(n)];
    }
    f.bytes += "trailer\n<< /Size 4 /Root 1 0 R >>\n";
    f.StartXRef(x);
    auto s = OpenBytes(f.bytes);
    EXPECT_FALSE(s->repaired()) << endings;
    EXPECT_EQ(s->ResolveReference({3, 0}).StringValue(), "three") << endings;
  }
}

// A file whose objects 4 and 5 live in an object stream listed by a cross-reference stream.
RawPdf ObjectStreamFile(const std::string& objstm_extra = "", const std::string& pairs = "4 0 5 3 ",
                        const std::string& body = "77 (five)") {
  RawPdf f;
  f.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Obj(3, "<< /Type /Page /Parent 2 0 R /Answer 4 0 R /Name 5 0 R >>");
  const std::string data = pairs + body;
  f.Stream(6, "/Type /ObjStm /N 2 /First " + std::to_string(pairs.size()) + objstm_extra, data);
  const size_t x = f.bytes.size();
  std::string entries = f.InUseEntries(3);
  entries += RawPdf::Entry(2, 6, 0) + RawPdf::Entry(2, 6, 1);
  entries += RawPdf::Entry(1, static_cast<uint32_t>(f.offsets[6]), 0);
  entries += RawPdf::Entry(1, static_cast<uint32_t>(x), 0);
  f.Stream(7, "/Type /XRef /W [1 4 2] /Size 8 /Root 1 0 R", entries);
  f.StartXRef(x);
  return f;
}

TEST(XRefStream, LengthListedInTheStreamItselfIsMeasured) {
  // The cross-reference stream's /Length is an indirect object that only the stream lists: reading
  // the stream cannot wait on itself; its length is measured to "endstream" instead.
  RawPdf f = RawPdf::EmptyDocument();
  const size_t x = f.bytes.size();
  std::string entries = f.InUseEntries(2);
  entries += RawPdf::Entry(1, static_cast<uint32_t>(x), 0);
  entries += RawPdf::Entry(1, 0, 0);  // object 4 (the length) is patched in below
  f.bytes += "3 0 obj\n<< /Type /XRef /W [1 4 2] /Size 5 /Root 1 0 R /Length 4 0 R >>\nstream\n" + entries +
             "\nendstream\nendobj\n";
  const size_t four = f.bytes.size();
  f.bytes += "4 0 obj\n" + std::to_string(entries.size()) + "\nendobj\n";
  const std::string patched = RawPdf::Entry(1, static_cast<uint32_t>(four), 0);
  f.bytes.replace(f.bytes.find(entries), entries.size(), entries.substr(0, entries.size() - 7) + patched);
  f.StartXRef(x);
  auto s = OpenBytes(f.bytes);
  EXPECT_FALSE(s->repaired());
  EXPECT_EQ(s->ResolveReference({4, 0}).IntegerValue(), static_cast<int32_t>(entries.size()));
  EXPECT_EQ(Pages(*s), 0);
}

TEST(XRefStream, ItsOwnEntryIsWhereItWasRead) {
  // The stream lists itself at the catalog's offset (a writer's slip seen in real files): the
  // stream object still resolves to the stream, the catalog to the catalog, and nothing is repaired.
  RawPdf f = RawPdf::EmptyDocument();
  const size_t x = f.bytes.size();
  std::string entries = f.InUseEntries(2);
  entries += RawPdf::Entry(1, static_cast<uint32_t>(f.offsets[1]), 0);
  f.Stream(3, "/Type /XRef /W [1 4 2] /Size 4 /Root 1 0 R", entries);
  f.StartXRef(x);
  auto s = OpenBytes(f.bytes);
  EXPECT_FALSE(s->repaired());
  Object self = s->ResolveReference({3, 0});
  ASSERT_TRUE(self.IsStream());
  EXPECT_EQ(s->FindXRefEntry(3).location, static_cast<int64_t>(x));
  EXPECT_EQ(s->FindXRefEntry(1).location, static_cast<int64_t>(f.offsets[1]));
  EXPECT_EQ(Pages(*s), 0);
}

TEST(ObjectStreams, ObjectsResolveFromTheStreamWithGenerationZero) {
  auto s = OpenBytes(ObjectStreamFile().bytes);
  ASSERT_FALSE(s->repaired());
  Object answer = s->ResolveReference({4, 0});
  ASSERT_TRUE(answer.IsInteger());
  EXPECT_EQ(answer.IntegerValue(), 77);
  EXPECT_EQ(s->ResolveReference({5, 0}).StringValue(), "five");
  // Whatever generation a reference asks for, objects in object streams have generation 0.
  EXPECT_TRUE(s->ResolveReference({5, 1}).IsNull());
  EXPECT_EQ(s->ResolveReference({5, 0}).indirectObject()->generation, 0);
  EXPECT_EQ(Pages(*s), 1);
}

TEST(ObjectStreams, OffsetTableOutOfOrderOrRepeatingANumber) {
  struct Case {
    const char* pairs;
    int32_t four;        // the integer object 4 resolves to
    bool five_resolves;  // whether object 5 is the string
  } cases[] = {
      {"5 3 4 0 ", 77, true},   // numbers listed in descending order
      {"4 0 4 3 ", 77, false},  // the first of two pairs for one number wins; 5 is not listed
      {"4 3 4 0 ", 0, false},   // ... also when it points at the later object
  };
  for (const Case& c : cases) {
    auto s = OpenBytes(ObjectStreamFile("", c.pairs, "77 (five)").bytes);
    ASSERT_FALSE(s->repaired()) << c.pairs;
    const Object four = s->ResolveReference({4, 0});
    if (c.four) {
      EXPECT_EQ(four.IntegerValue(), c.four) << c.pairs;
    } else {
      EXPECT_EQ(four.StringValue(), "five") << c.pairs;
    }
    EXPECT_EQ(s->ResolveReference({5, 0}).IsString(), c.five_resolves) << c.pairs;
  }
}

TEST(ObjectStreams, OffsetTableShorterThanNStopsAtTheEnd) {
  // /N claims a million pairs; the table holds two, the data ends after them.
  auto f = ObjectStreamFile("", "4 0 5 3 ", "77 (five)");
  const size_t n = f.bytes.find("/N 2");
  f.bytes.replace(n, 4, "/N 1000000");
  // The object stream moved: reopen through repair so its offset is right.
  auto s = OpenBytes(f.bytes, true);
  EXPECT_EQ(s->ResolveReference({4, 0}).IntegerValue(), 77);
  EXPECT_TRUE(s->ResolveReference({9, 0}).IsNull());
}

TEST(HybridFile, TableFirstThenXRefStm) {
  RawPdf f;
  f.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Obj(3, "<< /Type /Page /Parent 2 0 R /Answer 4 0 R /Gone 6 0 R >>");
  f.Stream(5, "/Type /ObjStm /N 1 /First 4", "4 0 42");
  f.Obj(6, "(in the stream only)");
  const size_t xs = f.bytes.size();
  std::string entries = RawPdf::Entry(2, 5, 0) + RawPdf::Entry(1, static_cast<uint32_t>(f.offsets[5]), 0) +
                        RawPdf::Entry(1, static_cast<uint32_t>(f.offsets[6]), 0);
  f.Stream(7, "/Type /XRef /W [1 4 2] /Index [4 3] /Size 8", entries);
  // The table lists 1-3 and marks 6 free; 4 comes from the stream.
  const size_t x = f.bytes.size();
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "xref\n0 4\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n%010zu 00000 n \n6 1\n"
                "0000000000 00001 f \n",
                f.offsets[1], f.offsets[2], f.offsets[3]);
  f.bytes += buf;
  f.bytes += "trailer\n<< /Size 8 /Root 1 0 R /XRefStm " + std::to_string(xs) + " >>\n";
  f.StartXRef(x);
  auto s = OpenBytes(f.bytes);
  ASSERT_FALSE(s->repaired());
  EXPECT_EQ(s->ResolveReference({4, 0}).IntegerValue(), 42);
  EXPECT_EQ(s->FindXRefEntry(6).kind, XRefEntry::kFree);
  EXPECT_TRUE(s->ResolveReference({6, 0}).IsNull());
  EXPECT_EQ(Pages(*s), 1);
}

TEST(StreamLength, WrongOrMissingLengthIsMeasuredToEndstream) {
  for (const char* len : {"/Length 5", "/Length 999999", "/Length 2", "", "/Length /Bad", "/Length 9 0 R"}) {
    RawPdf f = RawPdf::EmptyDocument();
    f.Obj(3, std::string("<< ") + len + " >>\nstream\nhello\nendstream");
    const size_t x = f.Table({1, 2, 3}, "/Size 4 /Root 1 0 R");
    f.StartXRef(x);
    auto s = OpenBytes(f.bytes);
    Object o = s->ResolveReference({3, 0});
    ASSERT_TRUE(o.IsStream()) << len;
    std::vector<uint8_t> data = ReadStreamData(o.AsDictionary(), 1 << 20);
    std::string text(data.begin(), data.end());
    if (std::string(len) == "/Length 5")
      EXPECT_EQ(text, "hello");
    else
      EXPECT_EQ(text, "hello\n") << len << ": measured data keeps the end-of-line before endstream";
  }
}

TEST(StreamLength, StreamsSharingOneEndstreamAreMeasuredAlike) {
  // Two streams without /Length and without their own "endstream": both run to the one that follows.
  RawPdf f = RawPdf::EmptyDocument();
  f.bytes += "3 0 obj\n<< >>\nstream\nAAA\n";
  f.offsets[3] = f.bytes.rfind("3 0 obj");
  f.bytes += "4 0 obj\n<< >>\nstream\nBBB\nendstream\nendobj\n";
  f.offsets[4] = f.bytes.rfind("4 0 obj");
  f.Obj(5, "<< >>\nstream\nCCC");  // no endstream at all after this one
  const size_t x = f.Table({1, 2, 3, 4, 5}, "/Size 6 /Root 1 0 R");
  f.StartXRef(x);
  auto s = OpenBytes(f.bytes);
  auto text = [&](int n) {
    std::vector<uint8_t> d = ReadStreamData(s->ResolveReference({n, 0}).AsDictionary(), 1 << 20);
    return std::string(d.begin(), d.end());
  };
  EXPECT_EQ(text(4), "BBB\n");
  EXPECT_EQ(text(3), "AAA\n4 0 obj\n<< >>\nstream\nBBB\n");
  EXPECT_EQ(text(4), "BBB\n");
  EXPECT_EQ(ErrorCode([&] { text(5); }), kVellorRuntimeCorruptDataErr);
}

TEST(Repair, DamagedCrossReferenceDataGivesTheSameObjects) {
  const std::string intact = TwoPages();
  const size_t table = intact.find("xref\n");
  const size_t sx = intact.rfind("startxref");
  std::vector<std::pair<std::string, std::string>> damaged = {
      {"startxref zeroed", intact.substr(0, sx) + "startxref\n0\n%%EOF\n"},
      {"table garbled", intact.substr(0, table) + "xref\n0 9\nthis is not a table\n" + intact.substr(intact.find("trailer"))},
      {"startxref off target", intact.substr(0, sx) + "startxref\n" + std::to_string(table + 3) + "\n%%EOF\n"},
      {"no %%EOF", intact.substr(0, sx)},
  };
  auto reference = OpenBytes(intact);
  for (const auto& [why, file] : damaged) {
    auto s = OpenBytes(file);
    EXPECT_TRUE(s->repaired()) << why;
    EXPECT_FALSE(s->dirty()) << why;
    for (int n = 1; n <= reference->highest_object_number(); ++n) {
      Object a = reference->ResolveReference({n, 0});
      Object b = s->ResolveReference({n, 0});
      EXPECT_EQ(a.tag(), b.tag()) << why << " object " << n;
    }
    EXPECT_EQ(Pages(*s), 2) << why;
  }
}

TEST(Repair, ScanRules) {
  RawPdf f = RawPdf::EmptyDocument();
  f.Obj(5, "(first)");
  f.bytes += "garbage that is no object 12 0 R\n";
  f.Obj(5, "(second)");
  f.Obj(80000, "(high)");
  f.Obj(8388608, "(beyond the largest object number)");
  f.bytes += "trailer\n<< /Size 3 /Root 1 0 R >>\ntrailer\n<< /Size 3 >>\n";
  auto s = OpenBytes(f.bytes);
  ASSERT_TRUE(s->repaired());
  EXPECT_EQ(s->ResolveReference({5, 0}).StringValue(), "second");
  EXPECT_EQ(s->ResolveReference({80000, 0}).StringValue(), "high");
  EXPECT_TRUE(s->ResolveReference({8388608, 0}).IsNull());
  EXPECT_TRUE(s->ResolveReference({79999, 0}).IsNull());
  EXPECT_EQ(s->highest_object_number(), 80000);
  EXPECT_TRUE(s->GetTrailer().GetOptionalReference("Root").has_value());
  EXPECT_EQ(ErrorCode([] { OpenBytes("%PDF-1.4\n1 0 obj (no trailer) endobj\n"); }), kVellorRuntimeCorruptDataErr);
}

TEST(Repair, HighObjectNumbersAreFoundInDenseAndSparseFiles) {
  // Many objects numbered past 80,000 (a large damaged file) and a few objects with huge numbers
  // in a small file (the table must not grow with the number): both resolve every object.
  struct Case {
    const char* why;
    std::vector<int> numbers;
  };
  std::vector<int> many;
  for (int n = 1; n <= 90000; n += 1) many.push_back(n);
  const Case cases[] = {{"dense", many}, {"sparse", {3, 4, 5000000, 8388607, 7000000}}};
  for (const Case& c : cases) {
    RawPdf f;
    for (int n : c.numbers) f.Obj(n, n == 3 ? "<< /Type /Catalog /Pages 4 0 R >>"
                                 : n == 4 ? "<< /Type /Pages /Kids [] /Count 0 >>"
                                          : std::to_string(n));
    f.Obj(c.numbers.back(), "(redefined)");
    f.bytes += "trailer\n<< /Root 3 0 R >>\n";
    auto s = OpenBytes(f.bytes);
    ASSERT_TRUE(s->repaired()) << c.why;
    const int highest = *std::max_element(c.numbers.begin(), c.numbers.end());
    EXPECT_EQ(s->highest_object_number(), highest) << c.why;
    const size_t step = c.numbers.size() > 100 ? 97 : 1;
    for (size_t i = 0; i + 1 < c.numbers.size(); i += step) {
      const int n = c.numbers[i];
      if (n != 3 && n != 4) {
        EXPECT_EQ(s->ResolveReference({n, 0}).IntegerValue(), n) << c.why;
      }
    }
    EXPECT_EQ(s->ResolveReference({c.numbers.back(), 0}).StringValue(), "redefined") << c.why;
    EXPECT_EQ(Pages(*s), 0) << c.why;
    EXPECT_TRUE(s->ResolveReference({4999999, 0}).IsNull()) << c.why;
    EXPECT_TRUE(s->ResolveReference({highest + 1, 0}).IsNull()) << c.why;
  }
}

TEST(Repair, DamagedObjectsDoNotHideTheOnesAfterThem) {
  // Headers whose values never end (an open string, an open array) are passed over one by one.
  RawPdf f;
  for (int k = 0; k < 300; ++k) f.bytes += k % 2 ? "7 0 obj (open string\n" : "8 0 obj [ 1 2\n";
  f.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  f.bytes += "trailer\n<< /Root 1 0 R >>\n";
  auto s = OpenBytes(f.bytes);
  ASSERT_TRUE(s->repaired());
  EXPECT_EQ(Pages(*s), 0);
  EXPECT_EQ(s->highest_object_number(), 8);
}

TEST(Repair, AFailedOpenLeavesNothingCached) {
  // Cache entries hold their map: an open that fails must empty the caches it filled, or the
  // entries and the objects in them are never freed (LeakSanitizer reports them at exit). Every
  // input here is refused or repaired; either way nothing stays registered.
  std::string random(4096, '\0');
  uint32_t seed = 12345;
  for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  RawPdf truncated;
  truncated.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  truncated.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  truncated.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  truncated.Table({1, 2, 3}, "/Size 4 /Root 1 0 R");
  truncated.bytes.resize(truncated.bytes.size() / 2);
  RawPdf objectsWithoutRoot;
  objectsWithoutRoot.Obj(1, "<< /Type /Pages /Kids [] /Count 0 >>");
  objectsWithoutRoot.Obj(2, "(text)");
  objectsWithoutRoot.bytes += "trailer\n<< /Size 3 >>\n";
  std::string damagedTrailers;
  for (int k = 0; k < 50; ++k) damagedTrailers += "trailer\n<<{)#))/L#))(\n1 0 obj << /K " + std::to_string(k) + " >>\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"zero bytes", ""},
      {"text", "Dear reader,\nthis is no PDF.\n"},
      {"random bytes", random},
      {"header only", "%PDF-1.7\n"},
      {"truncated", truncated.bytes},
      {"objects without a root", objectsWithoutRoot.bytes},
      {"damaged trailers without a header", damagedTrailers},
  };
  if (const auto* f = mira::testkit::CorpusFileNamed("qpdf/issue-335a.pdf"))
    cases.push_back({"qpdf/issue-335a.pdf", mira::testkit::ReadFileBytes(f->path)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = kz4::memory_detail::get_memory_context()->resource_count();
    ErrorCode([&] { OpenBytes(c.bytes); });  // opened (and closed) or refused alike
    EXPECT_EQ(kz4::memory_detail::get_memory_context()->resource_count(), before);
  }
}

TEST(Repair, FindsObjectsInObjectStreamsAndXRefStreamTrailers) {
  // No "trailer" keyword and no table: the cross-reference stream's dictionary is the trailer and
  // the object stream's objects are listed from its offset table.
  auto f = ObjectStreamFile();
  const size_t sx = f.bytes.rfind("startxref");
  auto s = OpenBytes(f.bytes.substr(0, sx));
  ASSERT_TRUE(s->repaired());
  EXPECT_EQ(s->ResolveReference({4, 0}).IntegerValue(), 77);
  EXPECT_EQ(Pages(*s), 1);
}

}  // namespace
}  // namespace velloria::pdf::store

namespace velloria::pdf::store {
namespace {

TEST(ObjectCache, GetObjectForUpdateCreatesOnceAndKeepsCachedObjects) {
  auto s = OpenBytes(mira::testkit::PdfBuilder::Pages({"BT ET"}));
  ASSERT_FALSE(s->dirty());
  const int32_t fresh = s->highest_object_number() + 1;
  auto a = s->GetObjectForUpdate({fresh, 0}, kDictionaryTag);
  EXPECT_TRUE(s->dirty());
  ASSERT_EQ(s->modified_objects().size(), 1u);
  EXPECT_EQ(a->changeKind, 1);
  Object root = s->ResolveReference({fresh, 0});
  ASSERT_TRUE(root.IsDictionary());
  EXPECT_EQ(root.AsDictionary().Count(), 0u);
  auto b = s->GetObjectForUpdate({fresh, 0}, kArrayTag);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(s->modified_objects().size(), 1u);

  // Each root type of a new object.
  struct Case {
    ValueTag tag;
    ValueTag root;
  };
  for (const Case c : {Case{kBooleanTag, kBooleanTag}, Case{kIntegerTag, kIntegerTag}, Case{kRealTag, kRealTag},
                       Case{kNameTag, kNameTag}, Case{kStringTag, kStringTag}, Case{kArrayTag, kArrayTag},
                       Case{kInt64Tag, kInt64Tag}, Case{kReferenceTag, kNullTag}}) {
    const int32_t n = fresh + 1 + static_cast<int32_t>(c.tag);
    auto o = s->GetObjectForUpdate({n, 0}, c.tag);
    EXPECT_EQ(o->RootValue()->tag, c.root) << c.tag;
  }

  // A number resolved (and cached as null) before keeps its cached object.
  const int32_t unused = fresh + 100;
  EXPECT_TRUE(s->ResolveReference({unused, 0}).IsNull());
  auto c = s->GetObjectForUpdate({unused, 0}, kDictionaryTag);
  EXPECT_EQ(c->RootValue()->tag, kNullTag);
  EXPECT_EQ(c->changeKind, 0);
}

TEST(UnionStream, ContentArrayReadsAsOneStreamWithSpaces) {
  RawPdf f = RawPdf::EmptyDocument();
  f.Stream(3, "", "0 0 m");
  f.Stream(4, "/Filter /AHx", "3120312032206C>");
  f.Obj(5, "[3 0 R 4 0 R 3 0 R]");
  const size_t x = f.Table({1, 2, 3, 4, 5}, "/Size 6 /Root 1 0 R");
  f.StartXRef(x);
  auto s = OpenBytes(f.bytes);
  store::Array contents = s->ResolveReference({5, 0}).AsArray();
  std::vector<Dictionary> members;
  for (size_t i = 0; i < contents.Count(); ++i) members.push_back(contents.GetRequiredDictionary(i));
  auto joined = MakeUnionStream(members, true);
  std::vector<uint8_t> all = ReadAll(*joined, 1 << 20);
  EXPECT_EQ(std::string(all.begin(), all.end()), "0 0 m 1 1 2 l 0 0 m");
  auto plain = MakeUnionStream(members, false);
  all = ReadAll(*plain, 1 << 20);
  EXPECT_EQ(std::string(all.begin(), all.end()), "0 0 m1 1 2 l0 0 m");
}

TEST(DecodedStream, FilterNamesKeysAndParameterArrays) {
  struct Case {
    const char* dict;
    const char* data;
    const char* decoded;  // nullptr: the error below
    int error;
  };
  const Case cases[] = {
      {"/Filter /ASCIIHexDecode", "68656C6C6F>", "hello", -1},
      {"/F /AHx", "68656C6C6F>", "hello", -1},
      {"/Filter [/AHx /AHx]", "363836353643364336463E>", "hello", -1},
      {"/Filter [/AHx /AHx] /DecodeParms [null]", "363836353643364336463E>", nullptr, kVellorRuntimeCorruptDataErr},
      // An empty parameter array is no parameters, for one filter or several.
      {"/Filter /AHx /DecodeParms []", "68656C6C6F>", "hello", -1},
      {"/Filter [/AHx /AHx] /DecodeParms []", "363836353643364336463E>", "hello", -1},
      {"/Filter [/AHx 5]", "3638>", nullptr, kVellorRuntimeCorruptDataErr},
      {"/Filter 5", "68>", nullptr, kVellorRuntimeCorruptDataErr},
      {"/Filter /NoSuchDecode", "68>", nullptr, kVellorRuntimeUnsupportedErr},
  };
  for (const Case& c : cases) {
    RawPdf f = RawPdf::EmptyDocument();
    f.Stream(3, c.dict, c.data);
    const size_t x = f.Table({1, 2, 3}, "/Size 4 /Root 1 0 R");
    f.StartXRef(x);
    auto s = OpenBytes(f.bytes);
    Dictionary d = s->ResolveReference({3, 0}).AsDictionary();
    std::vector<uint8_t> out;
    const int code = ErrorCode([&] { out = ReadStreamData(d, 1 << 20); });
    EXPECT_EQ(code, c.error) << c.dict;
    if (c.decoded) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded) << c.dict;
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::store
