#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ObjectTestUtil.h"
#include "StoreTestSupport.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/CurrentPDFDate.h"
#include "velloria/objectstore/IncrementalWriter.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

namespace fs = std::filesystem;
using testing::RawPdf;

// A builder holding object 1, the catalog (kCatalog), and object 2, its page tree with no pages.
constexpr int kCatalog = 1;
mira::testkit::PdfBuilder EmptyDocumentBuilder() {
  mira::testkit::PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  return b;
}

// A builder of the catalog (kCatalog) over one 10 x 10 page (object 4, drawn by stream 5) with the
// /Info dictionary of title "Old" as object 3.
mira::testkit::PdfBuilder OnePageBuilder() {
  mira::testkit::PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  b.Add("<< /Title (Old) >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 5 0 R >>");
  b.AddStream("", "0 0 m 5 5 l S");
  return b;
}

class IncrementalWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mira-writer-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // `pdf` with its startxref pointing nowhere: opening it repairs it.
  static std::string StartXRefNowhere(std::string pdf) {
    pdf.replace(pdf.rfind("startxref\n"), std::string::npos, "startxref\n99999\n%%EOF\n");
    return pdf;
  }
  static std::shared_ptr<Store> Open(const std::string& path, bool repair = false) {
    return std::make_shared<Store>(data_io::FileDataStore::Open(path), repair);
  }
  static void SetTitle(Store& store, const std::string& title) {
    store.GetOrCreateInfoDictionary().SetString("Title", reinterpret_cast<const uint8_t*>(title.data()),
                                                title.size());
  }
  // `bytes` put as in.pdf of this test's folder and opened, with out.pdf beside it to save into.
  struct Saving {
    std::string path, out;
    std::shared_ptr<Store> store;
  };
  Saving OpenForSave(const std::string& bytes) {
    const std::string path = Put("in.pdf", bytes);
    return {path, (dir_ / "out.pdf").string(), Open(path)};
  }
  // Changes the title to "Changed" and saves the update into out.pdf: how many sections it wrote.
  static int SaveTitleChange(const Saving& s) {
    SetTitle(*s.store, "Changed");
    return SaveDocumentCopyWithUpdate(*s.store, s.path, s.out);
  }
  // qpdf finds no error (with `warnings_ok`, warnings about damage carried over are accepted).
  static void ExpectQpdfClean(const std::string& path, bool warnings_ok = false) {
    if (!mira::testkit::HaveTool("qpdf")) return;
    auto r = mira::testkit::RunProcess({"qpdf", "--check", path});
    EXPECT_TRUE(r.exit_code == 0 || (warnings_ok && r.exit_code == 3)) << r.exit_code << r.out << r.err;
  }
  size_t FilesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

int32_t GetCatalogExtra(Store& store) {
  const std::optional<Reference> extra =
      store.GetTrailer().GetRequiredDictionary("Root").GetOptionalReference("Extra");
  return extra ? extra->number : -1;
}

std::string TitleOf(Store& store) {
  return std::string(store.GetTrailer().GetRequiredDictionary("Info").GetRequiredString("Title").view());
}

// A table-form file: the update appends after the original bytes, keeps every other trailer key,
// chains to the old section with /Prev, drops /XRefStm and renews the second /ID element.
TEST_F(IncrementalWriterTest, TableUpdateKeepsTrailerAndChainsToOldSection) {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  b.Add("<< /Title (Old) /Author (Someone) >>");
  const std::string original = b.Build(kCatalog, "/Info 3 0 R /ID [<0102> <0304>] /Custom 42");
  const Saving s = OpenForSave(original);
  const int64_t old_startxref = s.store->newest_section_offset();
  EXPECT_EQ(SaveTitleChange(s), 2);
  EXPECT_FALSE(s.store->dirty());
  EXPECT_TRUE(s.store->modified_objects().empty());

  const std::string saved = Read(s.out);
  ASSERT_EQ(saved.compare(0, original.size(), original), 0);
  EXPECT_EQ(Read(s.path), original);
  auto again = Open(s.out);
  EXPECT_FALSE(again->repaired());
  EXPECT_EQ(TitleOf(*again), "Changed");
  Dictionary info = again->GetTrailer().GetRequiredDictionary("Info");
  EXPECT_EQ(info.GetRequiredString("Author").view(), "Someone");
  EXPECT_TRUE(info.GetRequiredString("ModDate").view().starts_with("D:"));
  Dictionary trailer = again->GetTrailer();
  EXPECT_EQ(trailer.GetInt64("Prev", -1), old_startxref);
  EXPECT_EQ(trailer.GetInteger("Custom", 0), 42);
  EXPECT_EQ(trailer.GetInteger("Size", 0), 4);
  Array id = trailer.GetRequiredArray("ID");
  EXPECT_EQ(id.GetRequiredString(0).view(), std::string("\x01\x02"));
  EXPECT_EQ(id.GetRequiredString(1).view().size(), 16u);
  // Only the changed object is listed: one subsection "3 1".
  EXPECT_NE(saved.find("xref\n3 1\n", original.size()), std::string::npos);
  ExpectQpdfClean(s.out);
}

// Changed objects 3, 4 and 9 of a table-form file give the subsections "3 2" and "9 1".
TEST_F(IncrementalWriterTest, SubsectionsFollowRunsOfNumbers) {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  for (int i = 3; i <= 9; ++i) b.Add("<< /N " + std::to_string(i) + " >>");
  b.Add("<< /Producer (x) >>");  // 10: /Info, so no new object is needed
  const std::string original = b.Build(kCatalog, "/Info 10 0 R");
  const std::string path = Put("in.pdf", original);
  auto store = Open(path);
  for (int n : {3, 4, 9}) store->ResolveReference({n, 0}).AsDictionary().SetInteger("N", 100 + n);
  // Without /ModDate's /Info change: write the list as it stands.
  const std::string out = Put("out.pdf", original);
  EXPECT_EQ(store->WriteIncrementalUpdate(out, store->modified_objects(), -1), 2);
  const std::string saved = Read(out).substr(original.size());
  EXPECT_NE(saved.find("xref\n3 2\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n9 1\n"), std::string::npos) << saved;
  auto again = Open(out);
  for (int n : {3, 4, 9}) EXPECT_EQ(again->ResolveReference({n, 0}).AsDictionary().GetInteger("N", 0), 100 + n);
  EXPECT_EQ(again->ResolveReference({5, 0}).AsDictionary().GetInteger("N", 0), 5);
  ExpectQpdfClean(out);
}

// A file of three objects whose cross-reference stream (object 4) has `extra_trailer` after its
// /Root, /Info and /ID.
RawPdf XRefStreamPdf(const std::string& extra_trailer = "") {
  RawPdf pdf = RawPdf::EmptyDocument();
  pdf.Obj(3, "<< /Title (Old) >>");
  const size_t xref_at = pdf.bytes.size();
  std::string data = pdf.InUseEntries(3);
  data += RawPdf::Entry(1, static_cast<uint32_t>(xref_at), 0);
  pdf.Stream(4, "/Type /XRef /Size 5 /W [1 4 2] /Root 1 0 R /Info 3 0 R /ID [<AA> <BB>]" + extra_trailer, data);
  pdf.StartXRef(xref_at);
  return pdf;
}

// A cross-reference-stream file gets a new cross-reference stream that lists itself and keeps
// /Encrypt-like trailer keys, /ID and /Root.
TEST_F(IncrementalWriterTest, XRefStreamUpdateKeepsTrailerKeys) {
  const RawPdf pdf = XRefStreamPdf(" /Custom (kept)");
  const size_t xref_at = pdf.offsets.at(4);
  const Saving s = OpenForSave(pdf.bytes);
  EXPECT_EQ(SaveTitleChange(s), 2);
  auto again = Open(s.out);
  EXPECT_FALSE(again->repaired());
  EXPECT_EQ(TitleOf(*again), "Changed");
  Dictionary trailer = again->GetTrailer();
  EXPECT_TRUE(trailer.GetRequiredName("Type").Equals("XRef"));
  EXPECT_EQ(trailer.GetRequiredString("Custom").view(), "kept");
  EXPECT_EQ(trailer.GetRequiredArray("ID").GetRequiredString(0).view(), "\xAA");
  EXPECT_EQ(trailer.GetInteger("Size", 0), 6);  // the new stream is object 5
  EXPECT_EQ(trailer.GetInt64("Prev", -1), static_cast<int64_t>(xref_at));
  EXPECT_EQ(again->FindXRefEntry(5).kind, XRefEntry::kInUse);
  ExpectQpdfClean(s.out);
}

// After repair the update rewrites every live object with a fresh table that starts with the free
// head and has no /Prev, so nothing depends on the damaged cross-reference data.
TEST_F(IncrementalWriterTest, RepairedFileGetsFullRewrite) {
  mira::testkit::PdfBuilder b = OnePageBuilder();
  b.Add("<< /Odd (1 >>");  // 6: damaged beyond our parser (a string never closed), kept as its bytes
  const std::string original = StartXRefNowhere(b.Build(kCatalog, "/Info 3 0 R"));
  const Saving s = OpenForSave(original);
  ASSERT_TRUE(s.store->repaired());
  EXPECT_EQ(SaveTitleChange(s), 2);
  const std::string saved = Read(s.out);
  ASSERT_EQ(saved.compare(0, original.size(), original), 0);
  const std::string tail = saved.substr(original.size());
  EXPECT_NE(tail.find("xref\n0 7\n0000000000 65535 f\r\n"), std::string::npos) << tail;
  EXPECT_NE(tail.find("6 0 obj\n<< /Odd (1 >>\nendobj\n"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("/Prev"), std::string::npos);
  auto again = Open(s.out);
  EXPECT_FALSE(again->repaired());
  EXPECT_EQ(TitleOf(*again), "Changed");
  for (int n = 1; n <= 5; ++n) {
    const XRefEntry e = again->FindXRefEntry(n);
    EXPECT_EQ(e.kind, XRefEntry::kInUse) << n;
    EXPECT_GE(e.location, static_cast<int64_t>(original.size())) << n;
  }
  Dictionary content = again->ResolveReference({5, 0}).AsDictionary();
  const auto bytes = ReadStreamData(content, 1000);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0 0 m 5 5 l S");
  ExpectQpdfClean(s.out, true);
}

// A newest section that reads but whose /Prev leads into damage (past the file's end, onto other
// bytes) while every object is found without it: the store opens without repair (an older
// section it needs for an object would have made it repair), yet an update chained to that
// section would send
// other readers into the damage. The update stands on its own, as after repair: every live object
// written again, a table without /Prev, and qpdf reads it.
TEST_F(IncrementalWriterTest, AnUpdateNeverChainsToADamagedSection) {
  mira::testkit::PdfBuilder b = OnePageBuilder();
  const std::string single = b.Build(kCatalog, "/Info 3 0 R");
  // The same document with a second revision appended (by the writer, chained to the first).
  std::string two;
  {
    const std::string first = Put("first.pdf", single);
    auto store = Open(first);
    store->GetOrCreateInfoDictionary().SetString("Subject", reinterpret_cast<const uint8_t*>("S"), 1);
    ASSERT_EQ(SaveDocumentCopyWithUpdate(*store, first, (dir_ / "two.pdf").string()), 2);
    two = Read((dir_ / "two.pdf").string());
  }
  const auto withPrev = [&](const std::string& value) {
    std::string d = single;
    d.insert(d.rfind("/Size"), "/Prev " + value + " ");
    return d;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a /Prev past the end of the file", withPrev("999999")},
      {"a /Prev onto other bytes", withPrev("40")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Saving s = OpenForSave(c.bytes);
    ASSERT_FALSE(s.store->repaired());
    EXPECT_TRUE(UpdateMustStandAlone(*s.store));
    ASSERT_EQ(SaveTitleChange(s), 2);
    const std::string saved = Read(s.out);
    ASSERT_EQ(saved.compare(0, c.bytes.size(), c.bytes), 0);
    const std::string tail = saved.substr(c.bytes.size());
    EXPECT_NE(tail.find("xref\n0 6\n0000000000 65535 f\r\n"), std::string::npos) << tail;
    EXPECT_EQ(tail.find("/Prev"), std::string::npos) << tail;
    auto again = Open(s.out);
    EXPECT_FALSE(again->repaired());
    EXPECT_FALSE(UpdateMustStandAlone(*again));
    EXPECT_EQ(TitleOf(*again), "Changed");
    for (int n = 1; n <= 5; ++n) EXPECT_GE(again->FindXRefEntry(n).location, static_cast<int64_t>(c.bytes.size())) << n;
    ExpectQpdfClean(s.out);
  }
  // An intact chain is still followed.
  const std::string path = Put("in.pdf", two);
  auto store = Open(path);
  EXPECT_FALSE(UpdateMustStandAlone(*store));
}

// Objects the parser reads but that cannot be written again after repair keep their bytes as they
// stand, and the save goes on: a stream dictionary whose keys cannot all be looked up (a number
// where a key belongs), and a stream whose data has no "endstream" and no usable /Length.
TEST_F(IncrementalWriterTest, RepairedFileKeepsObjectsItCannotRewrite) {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  b.Add("<< /Length 4 5 /X 1 >>\nstream\ndata\nendstream");  // 3
  b.Add("<< /Length 99 0 R >>\nstream\nabc");                 // 4: the file's last stream
  const std::string original = StartXRefNowhere(b.Build(kCatalog));
  const Saving s = OpenForSave(original);
  ASSERT_TRUE(s.store->repaired());
  EXPECT_EQ(SaveTitleChange(s), 2);
  const std::string tail = Read(s.out).substr(original.size());
  EXPECT_NE(tail.find("3 0 obj\n<< /Length 4 5 /X 1 >>\nstream\ndata\nendstream\nendobj\n"), std::string::npos)
      << tail;
  EXPECT_NE(tail.find("4 0 obj\n<< /Length 99 0 R >>\nstream\nabc\nendobj\n"), std::string::npos) << tail;
  auto again = Open(s.out);
  EXPECT_FALSE(again->repaired());
  EXPECT_EQ(TitleOf(*again), "Changed");
}

// A damaged trailer (a duplicated key, a key without value) is saved with what readers see of it.
TEST_F(IncrementalWriterTest, DamagedTrailerIsWrittenAsRead) {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  const std::string original = b.Build(kCatalog, "/K 1 /K 2 /Dangling");
  const Saving s = OpenForSave(original);
  EXPECT_EQ(SaveTitleChange(s), 2);
  const std::string tail = Read(s.out).substr(original.size());
  EXPECT_NE(tail.find("/K 1/"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("/K 2"), std::string::npos) << tail;
  auto again = Open(s.out);
  EXPECT_EQ(TitleOf(*again), "Changed");
  ExpectQpdfClean(s.out);
}

// A save that fails half-way (a changed stream whose filter cannot be encoded) leaves the target,
// here the original itself, byte-identical and leaves no temporary file behind.
TEST_F(IncrementalWriterTest, FailedSaveLeavesOriginalUntouched) {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  b.AddStream("", "data");
  const std::string original = b.Build(kCatalog);
  const std::string path = Put("in.pdf", original);
  auto store = Open(path);
  SetTitle(*store, "Changed");  // written before the stream: the failure comes mid-way
  Dictionary stream = store->ResolveReference({3, 0}).AsDictionary();
  const std::string data = "new data";
  SetStreamData(stream, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  stream.SetName("Filter", "LZWDecode");
  EXPECT_EQ(mira::testkit::ErrorCode([&] { SaveDocumentCopyWithUpdate(*store, path, path); }),
            kVellorRuntimeUnsupportedErr);
  EXPECT_EQ(Read(path), original);
  EXPECT_EQ(FilesInDir(), 1u);
  EXPECT_TRUE(store->dirty());  // the changes are still there to save another way
}

// Stream data held in memory is Flate-encoded with /Length set to the encoded size; a /Length
// given by reference in the file is written as the real count without touching its object.
TEST_F(IncrementalWriterTest, StreamsAreWrittenWithTheirRealLength) {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  b.Add("11");
  b.SetStream(b.Reserve(), "/Extra 1", "0123456789A");
  b.Add("<< >>");
  std::string original = b.Build(kCatalog, "/Info 5 0 R");
  const std::string path = Put("in.pdf", original);
  auto store = Open(path);
  store->ResolveReference({4, 0}).AsDictionary().SetInteger("Extra", 2);
  store->GetObjectForUpdate({6, 0}, kDictionaryTag);
  Dictionary fresh = store->ResolveReference({6, 0}).AsDictionary();
  const std::string text(5000, 'x');
  SetStreamData(fresh, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  fresh.SetName("Filter", "FlateDecode");
  store->set_highest_object_number(6);
  const std::string out = (dir_ / "out.pdf").string();
  EXPECT_EQ(SaveDocumentCopyWithUpdate(*store, path, out), 2);
  auto again = Open(out);
  Dictionary s4 = again->ResolveReference({4, 0}).AsDictionary();
  EXPECT_EQ(s4.GetInteger("Extra", 0), 2);
  auto d4 = ReadStreamData(s4, 100);
  EXPECT_EQ(std::string(d4.begin(), d4.end()), "0123456789A");
  Dictionary s6 = again->ResolveReference({6, 0}).AsDictionary();
  EXPECT_LT(s6.GetInteger("Length", 0), 5000);
  auto d6 = ReadStreamData(s6, 10000);
  EXPECT_EQ(std::string(d6.begin(), d6.end()), text);
  ExpectQpdfClean(out);
}

// A held Flate stream is written as plain deflate of its bytes; parameters asking for a predictor
// are dropped from the written dictionary, so that every reader inflates back to the same bytes.
TEST_F(IncrementalWriterTest, HeldFlateStreamsDecodeToTheirBytes) {
  struct Case {
    const char* parms;  // the /DecodeParms value, or "" for none
    int error;          // -1: saved
  };
  const Case cases[] = {
      {"", -1}, {"<< /Predictor 1 >>", -1}, {"<< /Predictor 12 /Columns 4 >>", -1},
      {"[ << /Predictor 2 /Colors 3 >> ]", -1}, {"5", kVellorRuntimeCorruptDataErr},
  };
  const std::string text = "row1row2row3row4 held bytes that a predictor would garble";
  for (const Case& c : cases) {
    mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
    b.Add(std::string("<< /Filter /FlateDecode ") + (*c.parms ? std::string("/DecodeParms ") + c.parms : "") + " >>");
    const std::string path = Put("in.pdf", b.Build(kCatalog));
    auto store = Open(path);
    Dictionary held = store->ResolveReference({3, 0}).AsDictionary();
    SetStreamData(held, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const std::string out = (dir_ / "out.pdf").string();
    int error = -1;
    try {
      SaveDocumentCopyWithUpdate(*store, path, out);
    } catch (const velloria::error& e) {
      error = e.code;
    }
    ASSERT_EQ(error, c.error) << c.parms;
    if (error != -1) continue;
    auto again = Open(out);
    const auto data = ReadStreamData(again->ResolveReference({3, 0}).AsDictionary(), 1000);
    EXPECT_EQ(std::string(data.begin(), data.end()), text) << c.parms;
    if (mira::testkit::HaveTool("qpdf")) {
      const auto r = mira::testkit::RunProcess({"qpdf", "--show-object=3", "--filtered-stream-data", out});
      EXPECT_EQ(r.out, text) << c.parms;
    }
    ExpectQpdfClean(out);
  }
}

// Trailer values written directly (/Info, /Root, /ID, others) in every form of newest section: the
// update always carries a section that lists what it wrote, a direct /Info becomes an object of
// its own, and qpdf and our store read the new title.
TEST_F(IncrementalWriterTest, DirectTrailerValuesInEverySectionForm) {
  const std::string info = "/Info << /Title (Old) /Producer (kept) >>";
  auto objects = [](RawPdf& pdf) {
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  };
  auto table = [&](const std::string& trailer) {
    RawPdf pdf;
    objects(pdf);
    pdf.StartXRef(pdf.Table({1, 2, 3}, "/Size 4 " + trailer));
    return pdf.bytes;
  };
  auto stream = [&](const std::string& trailer) {
    RawPdf pdf;
    objects(pdf);
    const size_t at = pdf.bytes.size();
    std::string data = pdf.InUseEntries(3);
    data += RawPdf::Entry(1, static_cast<uint32_t>(at), 0);
    pdf.Stream(4, "/Type /XRef /Size 5 /W [1 4 2] " + trailer, data);
    pdf.StartXRef(at);
    return pdf.bytes;
  };
  // Object 4 is listed only by the /XRefStm stream of the hybrid table.
  auto hybrid = [&](const std::string& trailer) {
    RawPdf pdf;
    objects(pdf);
    pdf.Obj(4, "<< /Extra true >>");
    const size_t stm = pdf.bytes.size();
    pdf.Stream(5, "/Type /XRef /Size 6 /W [1 4 2] /Index [4 2]",
               RawPdf::Entry(1, static_cast<uint32_t>(pdf.offsets[4]), 0) +
                   RawPdf::Entry(1, static_cast<uint32_t>(stm), 0));
    pdf.StartXRef(pdf.Table({1, 2, 3}, "/Size 6 /XRefStm " + std::to_string(stm) + " " + trailer));
    return pdf.bytes;
  };
  auto repaired = [&](const std::string& trailer) {
    return StartXRefNowhere(table(trailer));
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"table", table("/Root 1 0 R " + info)},
      {"table, direct /Root and others", table("/Root << /Type /Catalog /Pages 2 0 R >> /ID [(ab) (cd)] "
                                               "/Custom << /A [1 (x)] >> " + info)},
      {"table, /Info alone changed", table("/Root 1 0 R /Info << >>")},
      {"stream", stream("/Root 1 0 R /ID [<01> <02>] " + info)},
      {"hybrid", hybrid("/Root 1 0 R " + info)},
      {"repaired", repaired("/Root 1 0 R " + info)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Saving s = OpenForSave(c.bytes);
    ASSERT_EQ(SaveTitleChange(s), 2);
    const std::string saved = Read(s.out);
    ASSERT_EQ(saved.compare(0, c.bytes.size(), c.bytes), 0);
    auto again = Open(s.out);
    EXPECT_FALSE(again->repaired());
    EXPECT_EQ(TitleOf(*again), "Changed");
    Dictionary trailer = again->GetTrailer();
    EXPECT_TRUE(Dictionary::FindValue(*trailer.value(), "Info")->IsReference());
    EXPECT_EQ(trailer.GetRequiredDictionary("Info").GetRequiredString("ModDate").view().substr(0, 2), "D:");
    if (c.bytes.find("kept") != std::string::npos) {
      EXPECT_EQ(trailer.GetRequiredDictionary("Info").GetRequiredString("Producer").view(), "kept");
    }
    if (c.bytes.find("/Extra") != std::string::npos) {
      EXPECT_TRUE(again->ResolveReference({4, 0}).AsDictionary().GetBoolean("Extra", false));
    }
    // The new section has a subsection that lists the /Info object.
    const std::string tail = saved.substr(c.bytes.size());
    EXPECT_EQ(tail.find("xref\ntrailer"), std::string::npos) << tail;
    ExpectQpdfClean(s.out, std::string(c.name) == "repaired");
  }
}

// The read-back check before the rename: a good update passes; an update whose section is empty,
// whose entry misses its object, whose /Prev names another section or whose startxref is wrong is
// refused as not reading back.
TEST_F(IncrementalWriterTest, WrittenUpdatesAreReadBackBeforeTheyCount) {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  b.Add("<< /Title (Old) >>");
  const std::string original = b.Build(kCatalog, "/Info 3 0 R");
  const std::string path = Put("in.pdf", original);
  auto store = Open(path);
  const UpdateBase base = UpdateBaseOf(*store);
  const std::string prev = std::to_string(base.newest_section);
  const std::string object = "3 0 obj\n<< /Title (New) >>\nendobj\n";
  char entry[32], off_by_one[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", original.size());
  std::snprintf(off_by_one, sizeof off_by_one, "%010zu 00000 n\r\n", original.size() + 1);
  auto update = [&](const std::string& section, const std::string& trailer, int64_t startxref_shift = 0) {
    const std::string at = std::to_string(original.size() + object.size() + startxref_shift);
    return original + object + section + "trailer\n<< /Root 1 0 R /Info 3 0 R /Size 4 " + trailer +
           " >>\nstartxref\n" + at + "\n%%EOF\n";
  };
  const struct {
    const char* name;
    std::string bytes;
    bool reads_back;
  } cases[] = {
      {"good", update("xref\n3 1\n" + std::string(entry), "/Prev " + prev), true},
      {"no subsection", update("xref\n", "/Prev " + prev), false},
      {"entry off by one", update("xref\n3 1\n" + std::string(off_by_one), "/Prev " + prev), false},
      {"entry names another object", update("xref\n2 1\n" + std::string(entry), "/Prev " + prev), false},
      {"wrong /Prev", update("xref\n3 1\n" + std::string(entry), "/Prev 9"), false},
      {"startxref into the old bytes", update("xref\n3 1\n" + std::string(entry), "/Prev " + prev,
                                              -static_cast<int64_t>(object.size())), false},
      {"truncated", update("xref\n3 1\n" + std::string(entry), "/Prev " + prev).substr(0, original.size() + 40), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = Put("written.pdf", c.bytes);
    int code = -1;
    try {
      CheckUpdateReadsBack(written, base);
    } catch (const error& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.reads_back ? -1 : kVellorRuntimeOperationErr);
  }
}

TEST(CurrentPDFDate, FormatsUtcAndTruncatesToTheBuffer) {
  char buffer[32] = {};
  vellodoc::FormatPDFDate(0, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "D:19700101000000Z00'00");
  vellodoc::FormatPDFDate(1700000000, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "D:20231114221320Z00'00");
  char small[6] = {'#', '#', '#', '#', '#', '#'};
  vellodoc::FormatPDFDate(0, small, 5);
  EXPECT_STREQ(small, "D:19");
  EXPECT_EQ(small[5], '#');
  vellodoc::CurrentPDFDate(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer).size(), 22u);
}

// A table-form and a cross-reference-stream file.
std::string TableFile() {
  mira::testkit::PdfBuilder b = EmptyDocumentBuilder();
  b.Add("<< /Title (Old) >>");
  return b.Build(kCatalog, "/Info 3 0 R /ID [<0102> <0304>]");
}

std::string XRefStreamFile() { return XRefStreamPdf().bytes; }

std::string InfoText(Store& store, const char* key) {
  const Object v = store.GetTrailer().GetRequiredDictionary("Info").Get(key);
  return v.IsString() ? std::string(v.StringValue()) : std::string();
}

// One store saves in place again and again: each save appends after the previous one (which stays
// a prefix of the file) and every change is there, in both cross-reference forms. A direct write
// after an in-place save, before the store reads the new file, is refused.
TEST_F(IncrementalWriterTest, RepeatedSavesInPlaceAppendAfterEachOther) {
  for (const std::string& original : {TableFile(), XRefStreamFile()}) {
    const std::string path = Put("doc.pdf", original);
    auto store = Open(path);
    std::string before = original;
    const char* keys[] = {"Title", "Author", "Subject"};
    for (const char* key : keys) {
      SetTitle(*store, "unused");  // a change to /Info, then the key of this round
      store->GetOrCreateInfoDictionary().SetString(key, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
      EXPECT_EQ(SaveDocumentCopyWithUpdate(*store, path, path), 2);
      const std::string now = Read(path);
      ASSERT_EQ(now.compare(0, before.size(), before), 0) << key;
      ASSERT_GT(now.size(), before.size());
      before = now;
      EXPECT_EQ(store->length(), static_cast<int64_t>(now.size()));
      ExpectQpdfClean(path);
    }
    auto again = Open(path);
    EXPECT_FALSE(again->repaired());
    for (const char* key : {"Author", "Subject"}) EXPECT_EQ(InfoText(*again, key), key);
    EXPECT_EQ(InfoText(*again, "Title"), "unused");

    // Appending to the file directly leaves the store reading an older revision: refused until
    // it reads the file again.
    SetTitle(*store, "direct");
    EXPECT_EQ(store->WriteIncrementalUpdate(path, store->modified_objects(), -1), 2);
    SetTitle(*store, "refused");
    EXPECT_EQ(testing::ErrorCode([&] { store->WriteIncrementalUpdate(path, store->modified_objects(), -1); }),
              kVellorRuntimeOperationErr);
    store->ReloadAfterUpdate(data_io::FileDataStore::Open(path));
    EXPECT_EQ(store->WriteIncrementalUpdate(path, store->modified_objects(), -1), 2);
    EXPECT_EQ(InfoText(*Open(path), "Title"), "refused");
    ExpectQpdfClean(path);
  }
}

// A save into a copy: the copy gets the document's bytes followed by the change, numbered after
// the document's objects and /ModDate set in an editable copy of /Info; the store keeps reading its
// own unchanged file and keeps its changes for a later save in place.
TEST_F(IncrementalWriterTest, SaveAsCopyLeavesTheDocumentUnchanged) {
  for (const std::string& original : {TableFile(), XRefStreamFile()}) {
    const std::string path = Put("doc.pdf", original);
    const std::string copy = (dir_ / "copy.pdf").string();
    auto store = Open(path);
    const int32_t highest = store->highest_object_number();
    // A new object (a stream with empty data) and a change of an existing one.
    const Reference created = store->CreateDictionaryObject();
    store->ResolveReference({1, 0}).AsDictionary().SetReference("Extra", created);
    const size_t modified = store->modified_objects().size();
    EXPECT_EQ(SaveDocumentAsCopy(*store, path, copy), 2);

    EXPECT_EQ(Read(path), original);
    const std::string saved = Read(copy);
    ASSERT_EQ(saved.compare(0, original.size(), original), 0);
    ExpectQpdfClean(copy);
    auto reread = Open(copy);
    EXPECT_FALSE(reread->repaired());
    EXPECT_EQ(reread->ResolveReference(created).AsDictionary().GetInteger("Length", -1), 0);
    EXPECT_EQ(GetCatalogExtra(*reread), created.number);
    EXPECT_TRUE(reread->GetTrailer().GetRequiredDictionary("Info").GetRequiredString("ModDate").view().starts_with("D:"));
    EXPECT_EQ(InfoText(*reread, "Title"), "Old");

    // The document in memory: same numbers, same modified list, /Info without /ModDate, and no
    // editable copies left over.
    EXPECT_EQ(store->highest_object_number(), highest + 1);
    EXPECT_EQ(store->modified_objects().size(), modified);
    EXPECT_TRUE(store->replaced_objects().empty());
    EXPECT_FALSE(store->saving_copy());
    EXPECT_TRUE(store->GetTrailer().GetRequiredDictionary("Info").Get("ModDate").IsNull());
    // Its changes still go into a save in place afterwards.
    EXPECT_EQ(SaveDocumentCopyWithUpdate(*store, path, path), 2);
    EXPECT_EQ(GetCatalogExtra(*Open(path)), created.number);
    ExpectQpdfClean(path);
  }
}

// A save into a copy with nothing changed appends nothing.
TEST_F(IncrementalWriterTest, SaveAsCopyWithoutChangesIsAPlainCopy) {
  const std::string original = TableFile();
  const std::string path = Put("doc.pdf", original);
  auto store = Open(path);
  EXPECT_EQ(SaveDocumentAsCopy(*store, path, (dir_ / "copy.pdf").string()), 1);
  EXPECT_EQ(Read((dir_ / "copy.pdf").string()), original);
}

}  // namespace
}  // namespace velloria::pdf::store
