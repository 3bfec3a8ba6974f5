// Portfolios and attached files through the document layer: folder paths and indices, folder and
// file listings, the default file, streamed extraction with cancellation, and hostile trees
// (folder loops, deep and looping name trees, damaged file specifications, hostile names).
#include "vellodoc/PDFDocument.h"

#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "zq/FileOperations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;

// Records what an extraction sends; answers shouldContinue false from poll `stopAt` on.
struct RecordingSink final : PortfolioSink {
  // The poll is counted before the comparison, so `polls` includes the refused one: with `stopAt`
  // 3, polls 1 and 2 answer true and the third answers false.
  bool shouldContinue() override { return ++polls < stopAt; }
  void begin(const zq::String& name) override { begun.emplace_back(name.view()); }
  // A call with `n` 0 leaves `bytes` unchanged but still adds a 0 to `chunks`, so the tests can
  // see the empty call that closes a stream.
  void data(const uint8_t* b, size_t n) override {
    chunks.push_back(n);
    bytes.append(reinterpret_cast<const char*>(b), n);
  }
  void finish() override { ++finished; }
  int polls = 0;
  // Far above the number of polls in these tests, so a sink left at its default does not cancel.
  int stopAt = 1 << 30;
  std::vector<std::string> begun;
  std::vector<size_t> chunks;
  std::string bytes;
  int finished = 0;
};

// One document opened from a scratch file, with the sink and host that record what it does. The
// constructor sets the sink before opening. The destructor releases the context and the document
// while the client still exists; the members then go in reverse order, so the client dies before
// the sink it was given, and the directory goes last.
struct Opened {
  explicit Opened(const std::string& bytes) {
    doc = static_cast<PDFDocument*>(client.createDocument());
    client.setPortfolioSink(&sink);
    // From a file: error texts name its short URL, leaving room for the method.
    std::ofstream(dir.path / "p.pdf", std::ios::binary | std::ios::trunc) << bytes;
    // The output stream above is a temporary, closed at the end of its statement, so the whole
    // file is on disk before it is opened here.
    client.open(*doc, std::string(zqio::pathToFileURL((dir.path / "p.pdf").string()).view()));
    context = createEngineContext();
  }
  ~Opened() {
    destroyEngineContext(context);
    doc->release();
  }
  // Takes over a null-terminated array from the document: copies the names, then gives the array
  // back through `freePortfolioNames`. A null array becomes the single entry "<null>", which keeps
  // a failed listing apart from an empty one, as an empty array gives an empty vector.
  std::vector<std::string> Take(char** names) {
    std::vector<std::string> out;
    if (!names) return {"<null>"};
    for (char** p = names; *p; ++p) out.emplace_back(*p);
    doc->freePortfolioNames(names);
    return out;
  }
  std::vector<std::string> Files(const char* path) { return Take(doc->getPortfolioChildrenFileNames(path)); }
  std::vector<std::string> Folders(const char* path) { return Take(doc->getPortfolioChildrenFolderNames(path)); }
  // Error texts of the list and the host, joined.
  std::string Errors() {
    // The list's texts come before the host's, so a prefix test on the result looks at the first
    // text of the list whenever the list has one.
    std::string all;
    zq::ErrorList* list = doc->getErrorList();
    for (unsigned i = 0; i < list->getCount(); ++i) all += std::string(list->getItem(i).view()) + "\n";
    // `getErrorList` hands out a reference that must be given back here, after the last text has
    // been copied.
    list->release();
    for (const std::string& e : client.errors()) all += e + "\n";
    return all;
  }
  mira::testkit::ScratchDir dir{"vellodoc-portfolio-"};
  RecordingSink sink;
  HeadlessClient client;
  PDFDocument* doc = nullptr;
  void* context = nullptr;
};

// Two upper-case digits per byte: 'a' (0x61) gives "61". The loop variable is unsigned because a
// negative char would shift to a negative index into `digits`.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A document with one page, the given /Collection entries (none: not a portfolio) and the
// /EmbeddedFiles tree object built by `tree` (which gets the builder).
template <class Tree>
std::string Document(PdfBuilder& b, std::optional<std::string> collection, Tree tree) {
  // The catalog and the page tree get their numbers before their bodies exist, because the page
  // names its parent and the catalog is written last, once the name tree's root is known.
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 10 10] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  // `tree` adds its objects to the same builder and returns the number of the root node.
  const int root = tree(b);
  std::string cat = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Names << /EmbeddedFiles " +
                    std::to_string(root) + " 0 R >>";
  // Only a missing value leaves out /Collection; an empty string would still write the dictionary.
  if (collection) cat += " /Collection << " + *collection + " >>";
  b.Set(catalog, cat + " >>");
  return b.Build(catalog);
}

// Adds the data stream to the builder at once, but returns the specification as text to be placed
// inline in a /Names array. `names` is copied in as written, so the caller picks /F, /UF or both.
std::string Spec(PdfBuilder& b, const std::string& names, std::string_view data) {
  const int stream = b.AddStream("/Type /EmbeddedFile", data);
  return "<< /Type /Filespec " + names + " /EF << /F " + std::to_string(stream) + " 0 R >> >>";
}

// The folder tree: root (ID 0) holding A (ID 3) and D (ID 5); A holds B (ID 7), B holds C (ID 9),
// D holds E (ID 11).
std::string FolderTree(PdfBuilder& b) {
  // Leaves are added first, so each parent can name a number that is already known. /Child leads
  // to the first folder of the level below and /Next to its neighbour: D is reached through A, not
  // from the root directly.
  const int e = b.Add("<< /ID 11 /Name (E) >>");
  const int c = b.Add("<< /ID 9 /Name (C) >>");
  const int bb = b.Add("<< /ID 7 /Name (B) /Child " + std::to_string(c) + " 0 R >>");
  const int d = b.Add("<< /ID 5 /Name (D) /Child " + std::to_string(e) + " 0 R >>");
  // <FEFF0041> is "A" in UTF-16 with a byte order mark, so finding the path "A" depends on the
  // name being decoded.
  const int a = b.Add("<< /ID 3 /Name <FEFF0041> /Child " + std::to_string(bb) + " 0 R /Next " + std::to_string(d) +
                      " 0 R >>");
  const int root = b.Add("<< /ID 0 /Name (root) /Child " + std::to_string(a) + " 0 R >>");
  return "/Folders " + std::to_string(root) + " 0 R";
}

// Long enough for several chunks. The 26-letter cycle does not divide 2048, so a lost or repeated
// chunk would change the joined text.
std::string FiveThousandBytes() {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Entries: "<7>b.txt" (5000 bytes, hex-encoded), "<3>" with /F and /UF, "top.txt", "<7b.txt" (no
// closing ">": folder 0).
std::string PortfolioFile(const std::string& view) {
  PdfBuilder b;
  const std::string folders = FolderTree(b);
  return Document(b, folders + (view.empty() ? "" : " /View " + view), [](PdfBuilder& b) {
    // The closing ">" is the end-of-data mark of ASCIIHexDecode. The stream holds 10,000 digits,
    // so chunk sizes that add up to 5000 show that decoded bytes are delivered.
    const int hex = b.AddStream("/Type /EmbeddedFile /Filter /ASCIIHexDecode", Hex(FiveThousandBytes()) + ">");
    const std::string big = "<< /F (b.txt) /EF << /F " + std::to_string(hex) + " 0 R >> >>";
    // The tree keys differ from most file names on purpose: the key supplies the folder prefix,
    // while listings show the name in the specification, such as "a-uf.txt" for the key "<3>a".
    return b.Add("<< /Names [(<7>b.txt) " + big + " (<3>a) " + Spec(b, "/F (a-f.txt) /UF (a-uf.txt)", "A") +
                 " (top.txt) " + Spec(b, "/F (top.txt)", "top") + " (<7b.txt) " + Spec(b, "/F (seven.txt)", "7") +
                 "] >>");
  });
}

TEST(PDFPortfolioTest, FolderPathsNameFolderIndices) {
  Opened o(PortfolioFile("/H"));
  ASSERT_TRUE(o.doc->isPortfolio());
  ASSERT_TRUE(o.doc->hasEmbeddedFiles());
  // Empty parts of a path are dropped, so "A//B" and "A/B/" both give 7, and matching is
  // case-sensitive and starts at the root, so "a" and "B" fail. Index 0 is the root itself, which
  // is why failure is -1.
  const struct {
    const char* path;
    int32_t index;
  } kCases[] = {{"A/B", 7},  {"/A/B", 7}, {"A//B", 7}, {"A/B/", 7}, {"/", 0},     {"", 0},
                {"A", 3},    {"D", 5},    {"D/E", 11}, {"A/B/C", 9}, {"A/C", -1}, {"B", -1},
                {"a", -1},   {nullptr, -1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(o.doc->getPortfolioFolderIndex(c.path), c.index) << (c.path ? c.path : "(null)");
    EXPECT_EQ(o.doc->isPortfolioFolder(c.path), c.index != -1) << (c.path ? c.path : "(null)");
  }
  // Searched level by level, along the first folder of each level only: E (under D) is not found.
  const struct {
    int32_t index;
    const char* name;
  } kNames[] = {{0, "/"}, {3, "A"}, {5, "D"}, {7, "B"}, {9, "C"}, {11, nullptr}, {4, nullptr}, {-1, nullptr}};
  for (const auto& n : kNames) {
    const zq::String name = o.doc->getFolderNameForIndex(n.index);
    if (n.name)
      EXPECT_EQ(name.view(), n.name) << n.index;
    else
      EXPECT_TRUE(name.isNull()) << n.index;
  }
  EXPECT_TRUE(o.Errors().empty()) << o.Errors();
}

TEST(PDFPortfolioTest, ListingsOfFoldersAndFiles) {
  Opened o(PortfolioFile("/H"));
  EXPECT_EQ(o.Folders("/"), (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(o.Folders("A"), (std::vector<std::string>{"B"}));
  EXPECT_EQ(o.Folders("A/B/C"), (std::vector<std::string>{}));
  EXPECT_EQ(o.Folders("nowhere"), (std::vector<std::string>{"<null>"}));
  EXPECT_EQ(o.Files("/"), (std::vector<std::string>{"top.txt", "seven.txt"}));
  EXPECT_EQ(o.Files("A"), (std::vector<std::string>{"a-uf.txt"}));  // /UF before /F
  EXPECT_EQ(o.Files("/A/B"), (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(o.Files("D"), (std::vector<std::string>{}));
  EXPECT_EQ(o.Files("A/X"), (std::vector<std::string>{"<null>"}));
  // With a null second argument only the count comes back; a null path gives -1, not 0.
  EXPECT_EQ(o.doc->listPortfolioChildFiles("/", nullptr), 2);
  EXPECT_EQ(o.doc->listPortfolioChildFolders("/", nullptr), 2);
  EXPECT_EQ(o.doc->listPortfolioChildFiles(nullptr, nullptr), -1);
  // A child-folder path that does not fit the path buffer names no folder (not the root).
  const std::string longPath(4096, '/');
  EXPECT_EQ(o.doc->listPortfolioChildFolders(longPath.c_str(), nullptr), -1);
  // 4095 slashes still fit and, being all empty parts, name the root with its two folders; one
  // more slash gives the -1 above.
  EXPECT_EQ(o.doc->listPortfolioChildFolders(longPath.substr(1).c_str(), nullptr), 2);

  // A file is matched by the name that listings show, so /F is not found when /UF is present, and
  // only in the folder its key names.
  EXPECT_TRUE(o.doc->hasPortfolioFile("A", "a-uf.txt"));
  EXPECT_FALSE(o.doc->hasPortfolioFile("A", "a-f.txt"));
  EXPECT_FALSE(o.doc->hasPortfolioFile("/", "b.txt"));
  EXPECT_TRUE(o.doc->hasPortfolioFile("A/B", "b.txt"));
  EXPECT_FALSE(o.doc->hasPortfolioFile(nullptr, "b.txt"));
  EXPECT_FALSE(o.doc->hasPortfolioFile("A/B", nullptr));
  o.doc->freePortfolioNames(nullptr);
  EXPECT_TRUE(o.Errors().empty()) << o.Errors();
}

TEST(PDFPortfolioTest, DefaultFileOnlyForTheHiddenView) {
  for (const char* view : {"/H", "/h", "/D", ""}) {
    Opened o(PortfolioFile(view));
    // -42 is no folder index, so finding it unchanged proves that the output is left alone when
    // there is no default file.
    int32_t folder = -42;
    const zq::String name = o.doc->getDefaultPortfolioFile(&folder);
    // `view[0]` is tested first because the empty string has no second character to read.
    if (view[0] && (view[1] == 'H' || view[1] == 'h')) {
      EXPECT_EQ(name.view(), "b.txt") << view;
      EXPECT_EQ(folder, 7) << view;
    } else {
      EXPECT_TRUE(name.isNull()) << view;
      EXPECT_EQ(folder, -42) << view;
    }
  }
}

TEST(PDFPortfolioTest, ExtractionStreamsChunksAndStopsWhenCancelled) {
  {
    Opened o(PortfolioFile("/H"));
    EXPECT_TRUE(o.doc->extractPortfolioFile("A/B", "b.txt"));
    EXPECT_EQ(o.sink.begun, std::vector<std::string>{"b.txt"});
    // 5000 bytes arrive as 2048 + 2048 + 904, followed by one empty call. There is one poll for
    // each of these four calls.
    EXPECT_EQ(o.sink.chunks, (std::vector<size_t>{2048, 2048, 904, 0}));
    EXPECT_EQ(o.sink.polls, 4);
    EXPECT_EQ(o.sink.finished, 1);
    EXPECT_EQ(o.sink.bytes, FiveThousandBytes());
    // Not in that folder, or no such file: nothing is begun.
    EXPECT_FALSE(o.doc->extractPortfolioFile("/", "b.txt"));
    EXPECT_FALSE(o.doc->extractPortfolioFile("A", "a-f.txt"));
    EXPECT_EQ(o.sink.begun.size(), 1u);
  }
  {
    Opened o(PortfolioFile("/H"));
    // The refusal comes before the third chunk is sent, so two chunks have arrived and `finish` is
    // not called.
    o.sink.stopAt = 3;  // the third poll answers false
    EXPECT_FALSE(o.doc->extractPortfolioFile("A/B", "b.txt"));
    EXPECT_EQ(o.sink.chunks, (std::vector<size_t>{2048, 2048}));
    EXPECT_EQ(o.sink.finished, 0);
  }
}

TEST(PDFPortfolioTest, AttachedFilesWithoutFolderTree) {
  PdfBuilder b;
  // A three-level tree whose middle node is listed twice and whose leaf links back to the root.
  const std::string file = Document(b, std::nullopt, [](PdfBuilder& b) {
    // Reserved first because `leaf1` and `loop` both point back to the root before its body is
    // written.
    const int root = b.Reserve();
    const int leaf1 = b.Add("<< /Names [(one) " + Spec(b, "/F (one.txt)", "1") + " (<4>four) " +
                            Spec(b, "/F (four.txt)", "4") + "] /Kids [" + std::to_string(root) + " 0 R] >>");
    // The /UF value is UTF-16 for a Greek pi followed by ".txt"; the tests expect it as UTF-8,
    // where pi is the bytes CF 80.
    const int leaf2 = b.Add("<< /Names [(two) " + Spec(b, "/F (x) /UF <FEFF03C0002E007400780074>", "pi") + "] >>");
    const int loop = b.Add("<< /Kids [" + std::to_string(root) + " 0 R] >>");
    const int middle = b.Add("<< /Kids [" + std::to_string(leaf1) + " 0 R " + std::to_string(loop) + " 0 R " +
                             std::to_string(leaf2) + " 0 R] >>");
    b.Set(root, "<< /Kids [" + std::to_string(middle) + " 0 R " + std::to_string(middle) + " 0 R] >>");
    return root;
  });
  Opened o(file);
  ASSERT_FALSE(o.doc->isPortfolio());
  ASSERT_TRUE(o.doc->hasEmbeddedFiles());
  // Without /Collection there is no folder tree to search, so each of these paths names folder 0;
  // only null is refused.
  for (const char* path : {"/", "", "anything/at/all"}) EXPECT_EQ(o.doc->getPortfolioFolderIndex(path), 0) << path;
  EXPECT_EQ(o.doc->getPortfolioFolderIndex(nullptr), -1);
  EXPECT_EQ(o.doc->listPortfolioChildFolders("/", nullptr), 0);
  // Each file appears once although `middle` is listed twice and two nodes lead back to the root.
  // "four.txt" is absent because its key still puts it in folder 4.
  EXPECT_EQ(o.Files("/"), (std::vector<std::string>{"one.txt", "\xCF\x80.txt"}));
  EXPECT_EQ(o.doc->getFolderNameForIndex(0).view(), "/");
  EXPECT_TRUE(o.doc->getFolderNameForIndex(4).isNull());
  EXPECT_TRUE(o.doc->getDefaultPortfolioFile(nullptr).isNull());
  EXPECT_TRUE(o.doc->extractPortfolioFile("/", "\xCF\x80.txt"));
  EXPECT_EQ(o.sink.bytes, "pi");
  EXPECT_TRUE(o.Errors().empty()) << o.Errors();
}

TEST(PDFPortfolioTest, FolderLoopsEndAtAFolderAlreadyMet) {
  PdfBuilder b;
  const int root = b.Reserve();
  const int a = b.Reserve();
  // The links form several loops: C and A are each other's /Next, C has the root as its child, A
  // is its own child, and the root is its own neighbour.
  const int c = b.Add("<< /ID 2 /Name (C) /Next " + std::to_string(a) + " 0 R /Child " + std::to_string(root) +
                      " 0 R >>");
  b.Set(a, "<< /ID 1 /Name (A) /Next " + std::to_string(c) + " 0 R /Child " + std::to_string(a) + " 0 R >>");
  b.Set(root, "<< /ID 0 /Name (R) /Child " + std::to_string(a) + " 0 R /Next " + std::to_string(root) + " 0 R >>");
  Opened o(Document(b, "/Folders " + std::to_string(root) + " 0 R", [](PdfBuilder& b) {
    return b.Add("<< /Names [(<2>c) " + Spec(b, "/F (c.txt)", "c") + "] >>");
  }));
  // The walk goes from A to C and stops where C leads back to A, so each name appears once.
  EXPECT_EQ(o.Folders("/"), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(o.doc->getPortfolioFolderIndex("Z"), -1);
  EXPECT_EQ(o.doc->getPortfolioFolderIndex("C"), 2);
  // The only child of A is A itself, which has already been met on the way down, so the second
  // part finds nothing.
  EXPECT_EQ(o.doc->getPortfolioFolderIndex("A/A"), -1);
  EXPECT_TRUE(o.doc->getFolderNameForIndex(77).isNull());
  EXPECT_EQ(o.Files("C"), std::vector<std::string>{"c.txt"});
}

TEST(PDFPortfolioTest, DamagedEntriesAreReportedNotThrown) {
  const struct {
    const char* entry;
    bool failsListing;
  } kCases[] = {
      {"(k) 42", true},                           // not a file specification
      {"(k) << /UF (u.txt) >>", false},           // /UF without /F names the file
      {"(k) << /Desc (no name) >>", true},        // neither /F nor /UF
      {"/k << /F (n.txt) >>", true},              // a key that is not a string
      {"(k) << /F (nodata.txt) >> (odd)", true},  // a key without value
  };
  for (const auto& c : kCases) {
    PdfBuilder b;
    const std::string entry = c.entry;
    Opened o(Document(b, std::nullopt, [&](PdfBuilder& b) { return b.Add("<< /Names [" + entry + "] >>"); }));
    ASSERT_TRUE(o.doc->hasEmbeddedFiles()) << c.entry;
    // One damaged entry fails the whole listing with -1; there is no partial count.
    const int32_t count = o.doc->listPortfolioChildFiles("/", nullptr);
    EXPECT_EQ(count, c.failsListing ? -1 : 1) << c.entry;
    // Both sides are booleans: the method must be named in the error texts exactly when the
    // listing fails.
    EXPECT_EQ(o.Errors().find("PDFDocument::listPortfolioChildFiles") != std::string::npos, c.failsListing)
        << c.entry << "\n" << o.Errors();
    if (c.failsListing) {
      EXPECT_EQ(o.Errors().rfind("E_", 0), 0u) << o.Errors();
      EXPECT_EQ(o.Files("/"), std::vector<std::string>{"<null>"});
      EXPECT_FALSE(o.doc->hasPortfolioFile("/", "n.txt"));
    } else {
      // A specification without /EF: the extraction is begun, fails and is never finished.
      EXPECT_FALSE(o.doc->extractPortfolioFile("/", "u.txt"));
      EXPECT_EQ(o.sink.begun.size(), 1u);
      EXPECT_EQ(o.sink.finished, 0);
      EXPECT_NE(o.Errors().find("PDFDocument::extractPortfolioFile"), std::string::npos) << o.Errors();
    }
  }
}

TEST(PDFPortfolioTest, FileNamesAreKeptAsStoredWithinLimits) {
  // 3000 two-byte characters: cut below 4096 bytes at a character boundary.
  std::string utf16 = "FEFF";
  // U+00E9 takes two bytes in UTF-8, so the full name would need 6000 bytes.
  for (int i = 0; i < 3000; ++i) utf16 += "00E9";
  PdfBuilder b;
  Opened o(Document(b, std::nullopt, [&](PdfBuilder& b) {
    return b.Add("<< /Names [(1) " + Spec(b, "/F <" + utf16 + ">", "") + " (2) " +
                 Spec(b, "/F (../../.profile)", "") + " (3) " + Spec(b, "/F (nul\\000after)", "") + "] >>");
  }));
  const std::vector<std::string> names = o.Files("/");
  ASSERT_EQ(names.size(), 3u);
  // 4095 bytes would split a character, so the name ends after 2047 whole ones, 4094 bytes.
  EXPECT_EQ(names[0].size(), 4094u);
  EXPECT_EQ(names[0].substr(4090), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(names[1], "../../.profile");  // as stored: the host decides what to create
  EXPECT_EQ(names[2], "nul");             // names travel as C strings
  // The shortened name is also the one to look up by, so a listed name can be passed straight back
  // for extraction.
  EXPECT_TRUE(o.doc->extractPortfolioFile("/", "nul"));
  // An empty file still gets the closing empty call, and nothing before it.
  EXPECT_EQ(o.sink.chunks, std::vector<size_t>{0});
}

TEST(PDFPortfolioTest, DocumentWithoutAttachments) {
  Opened o(PdfBuilder::Pages({"BT ET"}));
  EXPECT_FALSE(o.doc->hasEmbeddedFiles());
  // Unlike a document with attachments but no folders, where "/" is folder 0, here even the root
  // does not exist, so listings give -1 or null and not an empty result.
  EXPECT_EQ(o.doc->getPortfolioFolderIndex("/"), -1);
  EXPECT_EQ(o.doc->listPortfolioChildFiles("/", nullptr), -1);
  EXPECT_EQ(o.doc->listPortfolioChildFolders("/", nullptr), -1);
  EXPECT_EQ(o.doc->getPortfolioChildrenFileNames("/"), nullptr);
  EXPECT_EQ(o.doc->getPortfolioChildrenFolderNames("/"), nullptr);
  EXPECT_FALSE(o.doc->extractPortfolioFile("/", "x"));
  EXPECT_TRUE(o.sink.begun.empty());
}

}  // namespace
}  // namespace vellodoc
