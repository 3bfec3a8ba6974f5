// Opening documents through the document layer with the headless host: the outcomes of opening,
// passwords, the page count, permissions, swapping the stream, and the provider's entry points.
#include "vellodoc/PDFDocument.h"

#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFStreamReceiver.h"
#include "vellodoc/PasswordText.h"
#include "vellodoc/StreamDataStore.h"
#include "velloria/runtime/Error.h"
#include "zq/DataStream.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "testkit/StandardR3Lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace vellodoc {
namespace {

// The six permission questions of `mira info`, in its order.
constexpr std::pair<int, int> kPermissionQuestions[] = {{0, 5}, {0, 4}, {0, 3}, {0, 2}, {1, 0}, {2, 6}};

using mira::testkit::PdfBuilder;

// One page encrypted with the Standard handler, revision 3 (user password "user2", owner
// "owner2", /P -2052: no high-quality print). Catalog and page tree hold no strings.
std::string EncryptedFile() {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  const int encrypt = b.Add(mira::testkit::StandardR3Encrypt());
  return b.Build(catalog, "/Encrypt " + std::to_string(encrypt) + " 0 R " + mira::testkit::kStandardR3Id);
}

// A document opened from bytes written to a file (its error texts show the short file URL), or
// through a "data:" URL.
struct Opened {
  explicit Opened(const std::string& bytes, std::optional<std::string> password = std::nullopt, bool data = false)
      : client(std::move(password)) {
    doc = static_cast<PDFDocument*>(client.createDocument());
    if (data) {
      client.open(*doc, makeDataURL(bytes));
      return;
    }
    std::ofstream(dir.path / "t.pdf", std::ios::binary | std::ios::trunc) << bytes;
    client.open(*doc, std::string(zqio::pathToFileURL((dir.path / "t.pdf").string()).view()));
  }
  explicit Opened(std::nullptr_t) { doc = static_cast<PDFDocument*>(client.createDocument()); }
  ~Opened() { doc->release(); }
  bool hostSaw(const std::string& piece) const {
    for (const std::string& e : client.errors())
      if (e.find(piece) != std::string::npos) return true;
    return false;
  }
  std::string lastListed() {
    zq::ErrorList* list = doc->getErrorList();
    std::string text = list->getCount() ? std::string(list->getItem(list->getCount() - 1).view()) : "";
    list->release();
    return text;
  }
  mira::testkit::ScratchDir dir{"vellodoc-doc-"};
  HeadlessClient client;
  PDFDocument* doc = nullptr;
};

// The six permission answers `mira info` prints, in its order.
std::string SixPermissions(zqdoc::Document& d) {
  std::string s;
  for (const auto& [object, operation] : kPermissionQuestions)
    s += char('0' + d.getPermission(object, operation, 0));
  return s;
}

TEST(PDFDocumentTest, OpeningOutcomes) {
  using End = HeadlessClient::End;
  {
    Opened o(PdfBuilder::Pages({"BT ET", "BT ET"}), std::nullopt, true);
    EXPECT_EQ(o.client.end(), End::kReady);
    EXPECT_EQ(o.client.states(), std::vector<int>{2});
    EXPECT_EQ(o.doc->getPageCount(), 2.0);
    EXPECT_EQ(o.doc->getSecurityHandlerType(), 0);
    ASSERT_NE(o.doc->caches(), nullptr);
    EXPECT_EQ(&o.doc->caches()->store(), o.doc->store());
    EXPECT_EQ(SixPermissions(*o.doc), "111111");
    EXPECT_FALSE(o.doc->isPortfolio());
    EXPECT_FALSE(o.doc->isModified());
    EXPECT_TRUE(o.client.errors().empty());
  }
  {
    // A zero-byte stream: no store is built.
    Opened o("");
    EXPECT_EQ(o.client.end(), End::kFailed);
    EXPECT_EQ(o.client.states(), std::vector<int>{3});
    EXPECT_TRUE(o.hostSaw("E_EMBED_EMPTY_STREAM"));
    EXPECT_TRUE(o.doc->streamFailed());
    EXPECT_EQ(o.doc->store(), nullptr);
    EXPECT_EQ(o.doc->getPageCount(), 0.0);
  }
  {
    // Not a PDF: the engine's code 7, a fatal text that goes to the host (not a document error).
    Opened o("just some text, no header, no objects");
    EXPECT_EQ(o.client.end(), End::kFailed);
    EXPECT_TRUE(o.doc->openFailed() && o.doc->streamFailed());
    ASSERT_EQ(o.client.errors().size(), 1u);
    const std::string& text = o.client.errors()[0];
    EXPECT_EQ(text.rfind("F_PDF_KZ3_INTERNAL_EXCEPTION file://", 0), 0u) << text;
    EXPECT_NE(text.find("t.pdf PDFStreamReceiver::totalLengthReady velloria_runtime 7"), std::string::npos) << text;
  }
  {
    // A page tree whose /Count says more than its leaves: the leaves win.
    PdfBuilder b;
    const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R /Collection << >> >>");
    b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 >>");
    b.Add("<< /Type /Page /Parent 2 0 R >>");
    b.Add("<< /Type /Page /Parent 2 0 R >>");
    Opened o(b.Build(catalog));
    EXPECT_EQ(o.client.end(), End::kReady);
    EXPECT_EQ(o.doc->getPageCount(), 2.0);
    EXPECT_TRUE(o.doc->isPortfolio());
  }
  {
    // A handler nobody knows.
    PdfBuilder b;
    const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R >>");
    const int encrypt = b.Add("<< /Filter /Acme.Lock /V 1 >>");
    Opened o(b.Build(catalog, "/Encrypt " + std::to_string(encrypt) + " 0 R"));
    EXPECT_EQ(o.client.end(), End::kFailed);
    EXPECT_EQ(o.lastListed().rfind("E_PDF_UNKNOWN_SECURITY_HANDLER file://", 0), 0u);
    EXPECT_NE(o.lastListed().find("t.pdf Acme.Lock"), std::string::npos);
    EXPECT_EQ(o.doc->getSecurityHandlerType(), 4);
  }
}

TEST(PDFDocumentTest, SecondOpenAndEarlyCallsAreReported) {
  Opened o(PdfBuilder::Pages({"BT ET"}));
  o.doc->setURL(zq::String(makeDataURL("%PDF-1.4")));
  EXPECT_EQ(o.client.errors().back().rfind("E_PDF_INTERNAL_ERROR  file://", 0), 0u);
  EXPECT_NE(o.client.errors().back().find("PDFDocument::setURL"), std::string::npos);
  EXPECT_EQ(o.client.states(), std::vector<int>{2});

  Opened early(nullptr);
  early.doc->swapURL(zq::String(makeDataURL("x")));
  ASSERT_EQ(early.client.errors().size(), 1u);
  EXPECT_EQ(early.client.errors()[0], "F_PDF_INTERNAL_ERROR   PDFDocument::swapURL");
  early.doc->setDocumentPassword(zq::String("pw"));
  EXPECT_EQ(early.client.errors().back(), "E_EMBED_CANNOT_OPEN  vellodoc::PDFDocument::setDocumentPassword");
  EXPECT_TRUE(early.client.states().empty());
  // Nothing to render before the document is ready, and nothing reported for asking.
  EXPECT_EQ(early.doc->createRenderer(nullptr), nullptr);
  EXPECT_EQ(early.client.errors().size(), 2u);
  EXPECT_EQ(early.doc->getPermission(0, 5, 0), 0);
}

TEST(PDFDocumentTest, Passwords) {
  using End = HeadlessClient::End;
  {
    // No password: the host is asked once and the document waits.
    Opened o(EncryptedFile());
    EXPECT_EQ(o.client.end(), End::kPasswordNeeded);
    EXPECT_EQ(o.client.passwordRequests(), 1);
    EXPECT_TRUE(o.client.states().empty());
    EXPECT_EQ(o.doc->getPageCount(), 0.0);
    EXPECT_EQ(o.doc->getSecurityHandlerType(), 1);

    // A wrong password: one warning, asked again.
    o.doc->setDocumentPassword(zq::String("user3"));
    EXPECT_EQ(o.client.passwordRequests(), 2);
    ASSERT_EQ(o.client.errors().size(), 1u);
    EXPECT_EQ(o.client.errors()[0].rfind("W_PDF_STD_SECURITY_PASSWORD file://", 0), 0u);
    EXPECT_NE(o.client.errors()[0].find("incorrect password"), std::string::npos);
    EXPECT_EQ(o.client.errors()[0].find("user3"), std::string::npos);

    // A character PDFDocEncoding cannot hold (the euro sign) before version 5.
    o.doc->setDocumentPassword(zq::String("user2\xE2\x82\xAC"));
    EXPECT_EQ(o.client.passwordRequests(), 3);
    EXPECT_NE(o.client.errors().back().find("illegal character in password"), std::string::npos);

    o.doc->setDocumentPassword(zq::String("user2"));
    EXPECT_EQ(o.client.end(), End::kReady);
    EXPECT_EQ(o.client.states(), std::vector<int>{2});
    EXPECT_EQ(o.doc->getPageCount(), 1.0);
    // Print and copy as /P says; high-quality print refused by /P; editing never on an encrypted
    // file.
    EXPECT_EQ(SixPermissions(*o.doc), "101000");
  }
  {
    // The owner password through the host's one answer.
    Opened o(EncryptedFile(), "owner2");
    EXPECT_EQ(o.client.end(), End::kReady);
    EXPECT_EQ(o.client.passwordRequests(), 1);
  }
  {
    // The user gave up: open failed, no notice.
    Opened o(EncryptedFile());
    o.doc->setDocumentPassword(zq::String());
    EXPECT_TRUE(o.doc->openFailed());
    EXPECT_TRUE(o.client.states().empty());
    EXPECT_EQ(o.client.passwordRequests(), 1);
  }
}

TEST(PDFDocumentTest, PasswordBytesForOlderHandlers) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"abc", true, "abc"},
      {"caf\xC3\xA9 \xC3\x9F", true, "caf\xE9 \xDF"},                  // Latin-1 letters keep their codes
      {"\xC5\x81\xC5\x93\xC6\x92", true, "\x95\x9C\x86"},             // Ł œ ƒ from the extra table
      {"\xE2\x82\xAC", false, ""},                                    // euro sign
      {"\xC2\xAD", false, ""},                                        // soft hyphen
      {"\xC3\xBF", false, ""},                                        // ÿ
      {"\x18", false, ""},                                            // control code 0x18
      {"\xF0\x9F\x98\x80", false, ""},                                // four-byte sequence
      {"\xC3", false, ""},                                            // cut short
      {"ab\0cd", true, "ab"},                                         // a NUL ends the text
      {"0123456789012345678901234567890123456789", true, "01234567890123456789012345678901"},
  };
  for (const Case& c : cases) {
    PasswordBuffer p;
    EXPECT_EQ(p.setPDFDocEncoding(c.text), c.ok) << c.text;
    EXPECT_EQ(std::string(p.c_str(), p.length()), c.bytes) << c.text;
  }
  PasswordBuffer utf8;
  utf8.setUTF8(std::string(200, 'x') + "\xE2\x82\xAC");
  EXPECT_EQ(utf8.length(), 127u);
  utf8.setUTF8("\xE2\x82\xAC");
  EXPECT_EQ(std::string(utf8.c_str()), "\xE2\x82\xAC");
  utf8.wipe();
  EXPECT_EQ(utf8.length(), 0u);
  EXPECT_EQ(utf8.c_str()[0], '\0');
}

TEST(PDFDocumentTest, SwapURLTakesALongerCopyAndRefusesAShorterOne) {
  mira::testkit::ScratchDir dir("vellodoc-swap-");
  const std::filesystem::path original = dir.path / "doc.pdf";
  const std::filesystem::path saved = dir.path / "saved.pdf";
  const std::filesystem::path cut = dir.path / "cut.pdf";
  const std::string bytes = PdfBuilder::Pages({"BT ET"});
  std::ofstream(original, std::ios::binary) << bytes;
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::filesystem::copy_file(original, saved);
  {
    // The saved copy: the same file with an update that sets /Title.
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    velloria::pdf::store::Store s(velloria::data_io::FileDataStore::Open(saved.string()));
    ASSERT_TRUE(s.Authenticate(""));
    const std::string title = "Grown";
    s.GetOrCreateInfoDictionary().SetString("Title", reinterpret_cast<const uint8_t*>(title.data()), title.size());
    ASSERT_EQ(s.SaveIncrementalUpdate(saved.string()), 2);
  }
  HeadlessClient client;
  auto* doc = static_cast<PDFDocument*>(client.createDocument());
  client.open(*doc, std::string(zqio::pathToFileURL(original.string()).view()));
  ASSERT_EQ(client.end(), HeadlessClient::End::kReady);

  auto title = [&] {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    auto info = doc->store()->GetTrailer().GetOptionalDictionary("Info");
    return info ? std::string(info->GetRequiredString("Title").view()) : std::string();
  };
  EXPECT_EQ(title(), "");

  // Shorter: reported, the old stream stays in use.
  doc->swapURL(zqio::pathToFileURL(cut.string()));
  ASSERT_FALSE(client.errors().empty());
  EXPECT_EQ(client.errors().back().rfind("E_EMBED_SWAPPED_STREAM_DIFFERENT file://", 0), 0u);
  EXPECT_NE(doc->urlText().find("doc.pdf"), std::string::npos);
  EXPECT_EQ(doc->getPageCount(), 1.0);

  // Longer: taken, and the store reads the update.
  const size_t reports = client.errors().size();
  doc->swapURL(zqio::pathToFileURL(saved.string()));
  EXPECT_EQ(client.errors().size(), reports);
  EXPECT_NE(doc->urlText().find("saved.pdf"), std::string::npos);
  EXPECT_EQ(title(), "Grown");
  EXPECT_EQ(doc->getPageCount(), 1.0);
  // The original may go: nothing reads it any more.
  std::filesystem::remove(original);
  EXPECT_EQ(title(), "Grown");
  EXPECT_EQ(client.states(), std::vector<int>{2});
  doc->release();
}

TEST(PDFDocumentTest, StreamDataStoreReadsThroughTheReceiver) {
  startHeadlessHost();
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  auto store = std::make_shared<StreamDataStore>(nullptr);
  {
    PDFStreamReceiver receiver(zqio::DataStream::createFromDataURL("data:,0123456789", nullptr), nullptr);
    store = std::make_shared<StreamDataStore>(&receiver);
    receiver.stream()->setStreamClient(&receiver);
    receiver.stream()->requestInfo();  // no document: the length alone is taken
    EXPECT_EQ(store->GetLength(), 10u);
    const auto block = store->GetBlock(4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->data), block->size), "456789");
    EXPECT_TRUE(store->GetBlock(10)->empty());
    try {
      store->GetBlock(uint64_t{1} << 32);
      ADD_FAILURE() << "an offset beyond 32 bits was read";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, velloria::kVellorRuntimeLimitErr);
    }
  }
  // The receiver is gone: reading is an operation error, not a crash.
  try {
    store->GetLength();
    ADD_FAILURE() << "a detached store answered";
  } catch (const velloria::error& e) {
    EXPECT_EQ(e.code, velloria::kVellorRuntimeOperationErr);
  }
}

TEST(PDFDocumentTest, ProviderAndProcessEntryPoints) {
  startHeadlessHost();
  HeadlessClient client;
  for (const char* type : {"application/x-folder", "APPLICATION/PDF", "application/pdf "})
    EXPECT_EQ(zqdoc::createDocument(&client, type), nullptr) << type;
  EXPECT_EQ(zqdoc::createDocument(&client, zq::String()), nullptr);
  registerPDFProvider();  // a second registration changes nothing
  zqdoc::Document* doc = zqdoc::createDocument(&client, "application/pdf");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->getInterfaceVersion(), 1);
  EXPECT_EQ(doc->getOptionalInterface("anything"), nullptr);
  EXPECT_NE(doc->getFieldManager(), nullptr);

  // The GPU fallback record.
  auto* pdf = static_cast<PDFDocument*>(doc);
  EXPECT_EQ(pdf->gpuFlags(4), kGpuPageContent | kGpuOverlay);
  pdf->markPageGpuFailure(4);
  EXPECT_EQ(pdf->gpuFlags(4), kGpuOverlay);
  pdf->markOverlayGpuFailure(4);
  EXPECT_EQ(pdf->gpuFlags(4), 0);
  pdf->markOverlayGpuFailure(5);
  EXPECT_EQ(pdf->gpuFlags(5), kGpuPageContent);
  doc->release();

  // Engine contexts: one per scope, none when the thread is inside already.
  destroyEngineContext(nullptr);
  void* outer = createEngineContext();
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(createEngineContext(), nullptr);
  destroyEngineContext(outer);
  purgeGraphicsMemory(1);

  const vqt::URL resolved = resolveLinkURL(vqt::URL(vqt::String("http://example.com/a/b.pdf")), vqt::String("c.html"));
  EXPECT_EQ(resolved.text().view(), "http://example.com/a/c.html");
}

}  // namespace
}  // namespace vellodoc
