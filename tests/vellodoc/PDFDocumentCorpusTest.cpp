// Every corpus file opened through the document layer with the headless host, each under a time
// limit: how opening ends, the page count against the reference tools, the encrypted files'
// passwords, and the permission lines of `mira info` against qpdf.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/HangWatch.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <thread>

namespace vellodoc {
namespace {

// The six permission questions of `mira info`, in its order.
constexpr std::pair<int, int> kPermissionQuestions[] = {{0, 5}, {0, 4}, {0, 3}, {0, 2}, {1, 0}, {2, 6}};

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using End = HeadlessClient::End;

bool ToolsAgree(const CorpusFile& f, int& pages) {
  auto it = f.facts.find("pages_by_tool");
  if (it == f.facts.end() || !it->is_object() || it->size() < 3) return false;
  pages = -1;
  for (const auto& [tool, v] : it->items()) {
    if (!v.is_number_integer() || v.get<int>() < 1) return false;
    if (pages != -1 && v.get<int>() != pages) return false;
    pages = v.get<int>();
  }
  return true;
}

std::string SixPermissions(zqdoc::Document& d) {
  std::string s;
  for (const auto& [object, operation] : kPermissionQuestions)
    s += char('0' + d.getPermission(object, operation, 0));
  return s;
}

// "key: value" lines.
std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return out;
}

// A boolean fact of the manifest; false when absent or null.
bool Fact(const CorpusFile& f, const char* key) {
  auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

// The newest text the host saw, from its error callback or the error list.
std::string LastText(const HeadlessClient& client, zqdoc::Document& doc) {
  zq::ErrorList* list = doc.getErrorList();
  std::string text = list->getCount() ? std::string(list->getItem(list->getCount() - 1).view()) : "";
  list->release();
  if (text.empty() && !client.errors().empty()) text = client.errors().back();
  return text;
}

int CountWith(const std::vector<std::string>& texts, const std::string& piece) {
  int n = 0;
  for (const std::string& t : texts) n += t.find(piece) != std::string::npos;
  return n;
}

TEST(PDFDocumentCorpusTest, EveryFileOpensToOneEnd) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  mira::testkit::HangWatch watchdog(std::chrono::seconds(120), "opening");
  int ready = 0, waiting = 0, failed = 0, counted = 0, miscounted = 0;
  std::vector<std::string> wrong;
  for (const CorpusFile& f : Corpus()) {
    watchdog.start(f.rel);
    HeadlessClient client;
    zqdoc::Document* doc = client.createDocument();
    ASSERT_NE(doc, nullptr);
    client.open(*doc, std::string(zqio::pathToFileURL(f.path.string()).view()));
    // Exactly one end: one state notice at most, and a password request only without one.
    EXPECT_LE(client.states().size(), 1u) << f.rel;
    EXPECT_LE(client.passwordRequests(), 1) << f.rel;
    EXPECT_TRUE(client.states().empty() || client.passwordRequests() == 0) << f.rel;
    switch (client.end()) {
      case End::kReady: ++ready; break;
      case End::kPasswordNeeded: ++waiting; break;
      case End::kFailed:
        ++failed;
        std::printf("failed to open: %s: %s\n", f.rel.c_str(), LastText(client, *doc).c_str());
        break;
      case End::kNone: ADD_FAILURE() << f.rel << ": opening ended in no state"; break;
    }
    int pages = 0;
    if (client.end() == End::kReady && ToolsAgree(f, pages)) {
      ++counted;
      if (doc->getPageCount() != pages) {
        ++miscounted;
        wrong.push_back(f.rel + ": " + std::to_string(doc->getPageCount()) + " pages, tools say " +
                        std::to_string(pages));
      }
    }
    if (client.end() == End::kReady && !Fact(f, "encrypted") && !Fact(f, "signed")) {
      EXPECT_EQ(SixPermissions(*doc), "111111") << f.rel;
    }
    doc->release();
  }
  watchdog.start("");
  for (const std::string& w : wrong) ADD_FAILURE() << w;
  std::printf("ready %d, password needed %d, failed %d; page counts checked %d, wrong %d\n", ready, waiting, failed,
              counted, miscounted);
}

TEST(PDFDocumentCorpusTest, EncryptedFilesAndTheirPasswords) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  const bool haveQpdf = mira::testkit::HaveTool("qpdf");
  mira::testkit::HangWatch watchdog(std::chrono::seconds(120), "opening");
  int encrypted = 0, compared = 0, owner = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!mira::testkit::InSweep(f) || !Fact(f, "encrypted")) continue;
    ++encrypted;
    watchdog.start(f.rel);
    const std::string url(zqio::pathToFileURL(f.path.string()).view());
    const std::string password = f.password();

    // Without a password: asked for one, or ready when the user password is empty.
    HeadlessClient plain;
    zqdoc::Document* doc = plain.createDocument();
    plain.open(*doc, url);
    const bool asked = plain.end() == End::kPasswordNeeded;
    EXPECT_TRUE(asked || plain.end() == End::kReady || plain.end() == End::kFailed) << f.rel;
    if (plain.end() != End::kFailed) {
      EXPECT_EQ(doc->getSecurityHandlerType(), 1) << f.rel;
    }
    if (asked) {
      // A wrong password: one warning, asked again.
      doc->setDocumentPassword(zq::String("not-the-password-\x01"));
      EXPECT_EQ(CountWith(plain.errors(), "W_PDF_STD_SECURITY_PASSWORD"), 1) << f.rel;
      EXPECT_EQ(plain.passwordRequests(), 2) << f.rel;
      // Giving up: open failed, no state notice.
      doc->setDocumentPassword(zq::String());
      EXPECT_TRUE(static_cast<PDFDocument*>(doc)->openFailed()) << f.rel;
      EXPECT_TRUE(plain.states().empty()) << f.rel;
    }
    doc->release();

    // The manifest's password opens every file `mira info --password` opens; the permission lines
    // it prints come from the document layer and agree with qpdf.
    std::vector<std::string> args = {mira::testkit::MiraPath(), "info"};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    args.push_back(f.path.string());
    const auto info = mira::testkit::RunProcess(args, 120);
    if (info.exit_code != 0) continue;
    const auto ours = Lines(info.out);
    ASSERT_TRUE(ours.count("print")) << f.rel << " opens in mira info but not through the document layer";
    EXPECT_EQ(ours.at("modify"), "not allowed") << f.rel;
    EXPECT_EQ(ours.at("annotate"), "not allowed") << f.rel;
    EXPECT_EQ(ours.at("fill forms"), "not allowed") << f.rel;
    // Opened with the owner password, the document grants everything (the engine's handler reports
    // the permission word -4); qpdf lists /P whatever password it was given. The document layer
    // uses the password only when asked for one (an empty user password opens without it).
    if (asked && ours.at("security").ends_with(" owner")) {
      EXPECT_EQ(ours.at("print") + ours.at("print high quality") + ours.at("copy"), "allowedallowedallowed") << f.rel;
      ++owner;
      continue;
    }
    if (!haveQpdf) continue;
    const auto qpdf = mira::testkit::RunProcess(
        {"qpdf", "--show-encryption", "--password=" + password, f.path.string()}, 120);
    const auto theirs = Lines(qpdf.out);
    if (!theirs.count("print low resolution")) continue;
    ++compared;
    EXPECT_EQ(ours.at("print"), theirs.at("print low resolution")) << f.rel;
    EXPECT_EQ(ours.at("print high quality"), theirs.at("print high resolution")) << f.rel;
    EXPECT_EQ(ours.at("copy"), theirs.at("extract for any purpose")) << f.rel;
  }
  watchdog.start("");
  std::printf("encrypted files %d, permission lines compared with qpdf %d, opened as owner %d\n", encrypted, compared,
              owner);
  EXPECT_GT(encrypted, 0);
}

TEST(PDFDocumentCorpusTest, SwapToACopyGrownBySetInfo) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  mira::testkit::ScratchDir dir("vellodoc-swap-corpus-");
  int swapped = 0;
  for (const CorpusFile& f : Corpus()) {
    int pages = 0;
    if (swapped == 6 || Fact(f, "encrypted") || Fact(f, "broken") || !ToolsAgree(f, pages)) continue;
    const std::string grown = (dir.path / ("grown-" + std::to_string(swapped) + ".pdf")).string();
    const auto set = mira::testkit::RunProcess(
        {mira::testkit::MiraPath(), "set-info", f.path.string(), "Title", "Swapped in", "-o", grown}, 120);
    if (set.exit_code != 0) continue;
    ++swapped;
    HeadlessClient client;
    auto* doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, std::string(zqio::pathToFileURL(f.path.string()).view()));
    ASSERT_EQ(client.end(), End::kReady) << f.rel;
    doc->swapURL(zqio::pathToFileURL(grown));
    EXPECT_EQ(CountWith(client.errors(), "E_EMBED_SWAPPED_STREAM_DIFFERENT"), 0) << f.rel;
    {
      velloria::EngineLock lock(&velloria::SharedApplicationContext());
      const auto info = doc->store()->GetTrailer().GetRequiredDictionary("Info");
      EXPECT_EQ(std::string(info.GetRequiredString("Title").view()), "Swapped in") << f.rel;
    }
    EXPECT_EQ(doc->getPageCount(), pages) << f.rel;
    doc->release();
  }
  EXPECT_GT(swapped, 0);
}

}  // namespace
}  // namespace vellodoc
