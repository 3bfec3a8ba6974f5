// Saving through the document layer: updates in place (twice in a row), save-as onto another file
// and onto the document's own, copies that leave the document modified, save-as followed by a
// stream swap and another update, a save whose source fails half-way, the local path of a URL and
// the /ModDate text.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/Devices.h"
#include "zq/DocumentProviders.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
namespace fs = std::filesystem;

using mira::testkit::ReadFileBytes;

// The temporary stream is flushed and closed when the statement ends, so callers can open the file
// right after the call.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string URLOf(const fs::path& p) { return std::string(zqio::pathToFileURL(p.string()).view()); }

// A form with /NeedAppearances true, an /Info with a title and a page whose content stream is
// `contentBytes` long.
std::string FormFile(size_t contentBytes = 10) {
  // The references are written as literal numbers, so the order of the calls matters: catalog 1,
  // page tree 2, page 3, content 4, form 5. An object inserted among them would shift the later
  // numbers; only /Info uses the number that Add returned.
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.AddStream("", std::string(contentBytes, ' '));
  b.Add("<< /Fields [] /NeedAppearances true >>");
  const int info = b.Add("<< /Title (First) >>");
  return b.Build(catalog, "/Info " + std::to_string(info) + " 0 R");
}

// Keeps one document open on a file for as long as the object lives. Opening may fail without a
// sign here, so tests that depend on it check client.end().
struct Opened {
  explicit Opened(const fs::path& file) {
    doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, URLOf(file));
  }
  // A destructor body runs before the members are destroyed, so the document is released while its
  // client still exists.
  ~Opened() { doc->release(); }
  std::string title() {
    const zq::String s = doc->getMetadata(zq::String("DC.title"), 0, nullptr);
    // The marker keeps a missing title apart from an empty one.
    return s.isNull() ? "<null>" : std::string(s.view());
  }
  // Sets /Title in /Info through the store, as an edit of the document.
  void setTitle(const std::string& text) {
    // Held only for this edit and released on return, before a test goes on to save.
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    doc->store()->GetOrCreateInfoDictionary().SetString("Title", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  HeadlessClient client;
  PDFDocument* doc = nullptr;
};

// The document's error list and the host's error texts, in that order.
std::vector<std::string> Reports(zqdoc::Document& doc, const std::vector<std::string>& host) {
  // The order lets a test index the result: entries of the document's list precede what the host
  // was told.
  std::vector<std::string> all;
  zq::ErrorList* list = doc.getErrorList();
  for (unsigned i = 0; i < list->getCount(); ++i) all.emplace_back(list->getItem(i).view());
  // The texts have been copied into strings by now, so the list can be given back.
  list->release();
  all.insert(all.end(), host.begin(), host.end());
  return all;
}

// Does nothing where qpdf is not installed; the tests then rest on their own reading of the bytes
// and on reopening the file.
void ExpectQpdfClean(const fs::path& file) {
  if (!mira::testkit::HaveTool("qpdf")) return;
  const auto r = mira::testkit::RunProcess({"qpdf", "--check", file.string()});
  EXPECT_EQ(r.exit_code, 0) << file << "\n" << r.out << r.err;
}

// A scratch folder holding the form as form.pdf; `original` is what was written.
class PDFDocumentSaveTest : public ::testing::Test {
 protected:
  // The body runs after the members declared below are initialised, so `file` and `original`
  // already have their values.
  PDFDocumentSaveTest() { WriteFile(file, original); }
  // The saved file as qpdf and a fresh open read it: sound, titled "Second", its NeedAppearances
  // key gone.
  void expectSavedTheSecondTitle() {
    ExpectQpdfClean(file);
    // A new document sees only what reached the disk, not the state held by the one that saved.
    Opened again(file);
    EXPECT_EQ(again.title(), "Second");
    EXPECT_FALSE(again.doc->needAppearances());
  }
  mira::testkit::ScratchDir dir{"vellodoc-save-"};
  // Members are initialised in the order of their declaration, so `dir` has to stay above `file`,
  // which is built from its path.
  const fs::path file = dir.path / "form.pdf";
  const std::string original = FormFile();
};

TEST_F(PDFDocumentSaveTest, LocalPathAndDateText) {
  const struct {
    const char* url;
    const char* path;
  } kCases[] = {
      {"file:///tmp/a%20b.pdf", "/tmp/a b.pdf"},
      {"file:///tmp/a+b.pdf", "/tmp/a+b.pdf"},  // '+' is no space in a path
      {"file:///tmp/%41", "/tmp/A"},
      {"file://host/x.pdf", nullptr},            // no absolute path
      {"file:///tmp/a%00b.pdf", nullptr},
      {"data:application/pdf;base64,JVBERg==", nullptr},
  };
  // A null `path` in a case means that localPath must answer null, not an empty string.
  for (const auto& c : kCases) {
    const zq::String path = PDFDocument::localPath(zq::String(c.url));
    if (c.path)
      EXPECT_EQ(std::string(path.view()), c.path) << c.url;
    else
      EXPECT_TRUE(path.isNull()) << c.url;
  }
  char full[32];
  formatPDFDate(full, sizeof full);
  // "D:" takes 2 characters, the date and time 14 and "Z00'00" 6, which makes 22; the zone text
  // therefore starts at index 16.
  EXPECT_EQ(std::strlen(full), 22u);
  EXPECT_EQ(std::string(full, 2), "D:");
  EXPECT_EQ(std::string(full + 16), "Z00'00");
  // Ten bytes hold 9 characters and the closing NUL, so a short buffer must cut the text and still
  // terminate it.
  char shortText[10];
  formatPDFDate(shortText, sizeof shortText);
  EXPECT_EQ(std::strlen(shortText), 9u);
  // The first 9 characters reach only to the first digit of the day, so seconds passing between
  // the two calls do not show.
  EXPECT_EQ(std::string(shortText), std::string(full, 9));
}

TEST_F(PDFDocumentSaveTest, TwoUpdatesInPlace) {
  {
    Opened o(file);
    ASSERT_EQ(o.client.end(), HeadlessClient::End::kReady);
    // Without a change updatePDF answers false and leaves the file as it was. This is not an
    // error: the report list at the end of the block must still be empty.
    EXPECT_FALSE(o.doc->updatePDF());  // nothing to write
    EXPECT_EQ(ReadFileBytes(file), original);

    o.doc->deleteNeedAppearancesKey();
    EXPECT_TRUE(o.doc->updatePDF());
    EXPECT_FALSE(o.doc->isModified());
    const std::string once = ReadFileBytes(file);
    // The first update appends to the original bytes and does not rewrite them.
    EXPECT_EQ(once.compare(0, original.size(), original), 0);

    o.setTitle("Second");
    EXPECT_TRUE(o.doc->updatePDF());
    const std::string twice = ReadFileBytes(file);
    // The second update must build on the first, so the file grows in layers: original, then once,
    // then twice, each the start of the next.
    EXPECT_EQ(twice.compare(0, once.size(), once), 0);
    EXPECT_GT(twice.size(), once.size());
    // The open document must still answer correctly after its own file has grown twice beneath it.
    EXPECT_EQ(o.title(), "Second");
    EXPECT_FALSE(o.doc->needAppearances());
    EXPECT_TRUE(Reports(*o.doc, o.client.errors()).empty());
  }
  // Called after the block, when the document that wrote the file has been released.
  expectSavedTheSecondTitle();
}

TEST_F(PDFDocumentSaveTest, SaveAsWithoutChangesCopiesTheBytes) {
  Opened o(file);
  // An unmodified document is copied byte for byte, with no update section added.
  EXPECT_TRUE(o.doc->saveAsPDF((dir.path / "copy.pdf").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.path / "copy.pdf"), original);
  // Source and target are the same file here, so a save that emptied the target before reading
  // would lose the content.
  EXPECT_TRUE(o.doc->saveAsPDF(file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), original);
  // An empty path fails and leaves exactly one report, which names the method.
  EXPECT_FALSE(o.doc->saveAsPDF(""));
  const auto reports = Reports(*o.doc, o.client.errors());
  // An assertion, since the next line indexes the list.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("PDFDocument::saveAsPDF"), std::string::npos);
}

TEST_F(PDFDocumentSaveTest, SaveAsOntoTheOpenFileKeepsTheDocument) {
  Opened o(file);
  o.setTitle("Second");
  EXPECT_TRUE(o.doc->saveAsPDF(file.c_str()));
  const std::string saved = ReadFileBytes(file);
  // Saving under the document's own name also appends, as an update in place does.
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  // The document reads its saved file: a further edit appends after the first.
  o.doc->deleteNeedAppearancesKey();
  EXPECT_TRUE(o.doc->updatePDF());
  // The new section must follow the saved bytes. Had the document kept to the old end of the file,
  // the first save would be overwritten or lost.
  EXPECT_EQ(ReadFileBytes(file).compare(0, saved.size(), saved), 0);
  EXPECT_TRUE(Reports(*o.doc, o.client.errors()).empty());
  expectSavedTheSecondTitle();
}

TEST_F(PDFDocumentSaveTest, CopyLeavesTheDocumentModified) {
  Opened o(file);
  o.doc->deleteNeedAppearancesKey();
  // The return value is not looked at; the copy is judged by the checks on its file below.
  o.doc->saveAsCopy((dir.path / "copy.pdf").c_str());
  // Unlike saveAsPDF, a copy does not count as saving: the change is still pending, and the later
  // updatePDF depends on that.
  EXPECT_TRUE(o.doc->isModified());
  EXPECT_EQ(ReadFileBytes(file), original);
  EXPECT_TRUE(Reports(*o.doc, o.client.errors()).empty());
  ExpectQpdfClean(dir.path / "copy.pdf");
  Opened copy(dir.path / "copy.pdf");
  EXPECT_FALSE(copy.doc->needAppearances());
  // The document still saves its change in place.
  EXPECT_TRUE(o.doc->updatePDF());
  Opened updated(file);
  EXPECT_FALSE(updated.doc->needAppearances());
}

TEST_F(PDFDocumentSaveTest, SaveAsThenSwapThenUpdateKeepsBothUpdates) {
  const fs::path other = dir.path / "other.pdf";
  Opened o(file);
  o.doc->deleteNeedAppearancesKey();
  ASSERT_TRUE(o.doc->saveAsPDF(other.c_str()));
  // Saving to another file clears the modified state, although the file the document was opened
  // from still has the old content.
  EXPECT_FALSE(o.doc->isModified());
  EXPECT_EQ(ReadFileBytes(file), original);
  // From here on the document belongs to the new file, so the next update has to land there and
  // leave form.pdf alone.
  o.doc->swapURL(zq::String(URLOf(other)));
  o.setTitle("Second");
  EXPECT_TRUE(o.doc->updatePDF());
  EXPECT_TRUE(Reports(*o.doc, o.client.errors()).empty());
  EXPECT_EQ(ReadFileBytes(file), original);
  ExpectQpdfClean(other);
  Opened again(other);
  // The title comes from the update after the swap and the missing key from the save before it, so
  // the two checks together show that neither change was lost.
  EXPECT_EQ(again.title(), "Second");
  EXPECT_FALSE(again.doc->needAppearances());
}

// A stream over a file that stops delivering bytes when told to.
class FailingStream final : public zqio::Stream {
 public:
  // The flag is held by reference, so setting it in the client also affects streams that are
  // already open. The client must therefore outlive them.
  FailingStream(zqio::Stream* inner, const bool& broken) : inner_(inner), broken_(broken) {}
  void release() override {
    inner_->release();
    // The stream deletes itself here. Its destructor is private, so outside code cannot delete it
    // or place one on the stack.
    delete this;
  }
  void setStreamClient(zqio::StreamClient* c) override { inner_->setStreamClient(c); }
  uint32_t getCapabilities() override { return inner_->getCapabilities(); }
  void requestInfo() override { inner_->requestInfo(); }
  void requestBytes(uint32_t offset, uint32_t length) override {
    // The request is dropped without an error or an answer, so the reader has to notice for itself
    // that no bytes came.
    if (!broken_) inner_->requestBytes(offset, length);
  }
  void reportWriteError(const zq::String& m) override { inner_->reportWriteError(m); }
  uint32_t getSize() override { return inner_->getSize(); }

 private:
  ~FailingStream() override = default;
  zqio::Stream* inner_;
  const bool& broken_;
};

// A minimal host: it wraps what it opens in a FailingStream and records the last state and the
// error texts for the test to read.
class FailingClient final : public zqdoc::DocumentClient {
 public:
  void* getOptionalInterface(const char*) override { return nullptr; }
  zqio::Stream* openResourceStream(const zq::String& url, uint32_t capabilities) override {
    zqio::Partition* partition = zqdev::findPartitionForURL(url);
    zqio::Stream* inner = partition ? partition->readFile(url, nullptr, capabilities) : nullptr;
    // A URL without a partition, or one that cannot be read, gives null and no wrapper.
    return inner ? new FailingStream(inner, broken) : nullptr;
  }
  bool shouldContinuePainting(zqdoc::Surface*) override { return true; }
  bool shouldContinue(int) override { return true; }
  void documentStateChanged(int s) override { state = s; }
  void documentError(const zq::String& text) override { errors.emplace_back(text.view()); }
  void errorListChanged() override {}
  void passwordNeeded() override {}
  void beginPortfolioFileData(const zq::String&) override {}
  void portfolioFileData(const uint8_t*, size_t) override {}
  void finishPortfolioFileData() override {}
  bool broken = false;
  int state = 0;
  std::vector<std::string> errors;
};

TEST_F(PDFDocumentSaveTest, SaveFailingHalfWayLeavesTheTarget) {
  const fs::path target = dir.path / "target.pdf";
  // Larger than the blocks the data store keeps, so that the copy must read the stream again.
  WriteFile(file, FormFile(400000));
  WriteFile(target, "the target as it was");
  startHeadlessHost();
  FailingClient client;
  auto* doc = static_cast<PDFDocument*>(zqdoc::createDocument(&client, "application/pdf"));
  ASSERT_NE(doc, nullptr);
  // Made by hand because this test drives the document with its own client instead of
  // HeadlessClient; it is destroyed after the last save attempt.
  void* context = createEngineContext();
  doc->setURL(zq::String(URLOf(file)));
  // Read straight after setURL, so loading must have finished within that call.
  ASSERT_EQ(client.state, zqdoc::kDocumentReady);
  // The change is made while the stream still works, so the failures below come from saving and
  // not from the edit.
  doc->deleteNeedAppearancesKey();
  // The open stream shares this flag and stops answering from here on.
  client.broken = true;
  EXPECT_FALSE(doc->saveAsPDF(target.c_str()));
  EXPECT_FALSE(doc->updatePDF());
  destroyEngineContext(context);
  EXPECT_EQ(ReadFileBytes(target), "the target as it was");
  // FormFile gives the same bytes for the same length, so the expected content can simply be built
  // again.
  EXPECT_EQ(ReadFileBytes(file), FormFile(400000));
  // A failed save must leave the change pending, or it would be lost without notice.
  EXPECT_TRUE(doc->isModified());
  int left = 0;
  // Each comparison adds 1 for a name containing ".saving-", so the sum counts working files left
  // beside the target.
  for (const auto& e : fs::directory_iterator(dir.path)) left += e.path().filename().string().find(".saving-") != std::string::npos;
  EXPECT_EQ(left, 0);
  const auto reports = Reports(*doc, client.errors);
  // Each of the two failed calls reports once, in the order they were made.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("PDFDocument::saveAsPDF"), std::string::npos);
  EXPECT_NE(reports[1].find("PDFDocument::updatePDF"), std::string::npos);
  // The document is released by hand here, while its client is still in scope.
  doc->release();
}

// With nothing to flatten there is no flattened copy to write.
TEST_F(PDFDocumentSaveTest, NoFlattenedCopyOfADocumentWithoutAnnotations) {
  Opened o(file);
  EXPECT_FALSE(o.doc->createFlattenedCopy((dir.path / "flat.pdf").c_str(), 2));
  EXPECT_FALSE(fs::exists(dir.path / "flat.pdf"));
  // The refused call must leave no trace: no file, no modified state, and a form that still asks
  // for appearances.
  EXPECT_FALSE(o.doc->isModified());
  EXPECT_TRUE(o.doc->needAppearances());
}

}  // namespace
}  // namespace vellodoc
