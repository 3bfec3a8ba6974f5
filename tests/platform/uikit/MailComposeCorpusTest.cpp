/*
 * Sends real PDF files from the test corpus as mail attachments and checks the written message
 * with a separate reader. Each document goes through a fresh compose controller, which writes into
 * a scratch outbox. The reader's text output, including the attachment's SHA-256, is then compared
 * with the corpus facts. The test is skipped when the corpus or python3 is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/UniformTypes.h"
#include "platform/uikit/MailComposeViewController.h"
#include "testkit/Corpus.h"
#include "testkit/MailReading.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::ui {
namespace {

namespace fs = std::filesystem;

// A mail with a real document attached, as the document screens send one: the attachment read back
// by an independent parser is the file, byte for byte.
TEST(MailComposeCorpusTest, SentMessageParsesAndItsAttachmentIsTheFile) {
  const auto& corpus = testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  if (!testkit::HaveTool("python3")) GTEST_SKIP() << "python3 absent";
  // A few documents of different sizes.
  std::vector<const testkit::CorpusFile*> picked;
  for (const auto& f : corpus) {
    const auto size = f.facts.value("size", 0);
    if (f.path.extension() != ".pdf" || size <= 0) continue;
    // The small file must be found first: a 500000-byte PDF met before any under 20000 bytes is
    // passed over. With no larger match the test runs on the small one alone.
    if ((picked.empty() && size < 20000) || (picked.size() == 1 && size > 200000 && size < 3000000)) picked.push_back(&f);
    if (picked.size() == 2) break;
  }
  ASSERT_FALSE(picked.empty());
  testkit::ScratchDir dir("mail-corpus-");
  // The folder is set on the class, not on one controller, so it applies to each message below and
  // is reset at the end.
  MailComposeViewController::setOutboxFolder(dir.path.string());
  for (const auto* f : picked) {
    SCOPED_TRACE(f->rel);
    std::ifstream in(f->path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The accented letter puts non-ASCII text into both the subject and the attachment name, so
    // both must survive encoding and parsing.
    const std::string title = "Pièce jointe " + f->path.filename().string();
    auto m = platform::make<MailComposeViewController>();
    m->setSubject("Emailing " + title);
    m->setToRecipients({"reader@example.com"});
    m->setMessageBody("The document is attached.\nRegards", false);
    m->addAttachmentData(bytes, platform::MimeTypeForPath(title).value_or(""), title);
    m->send();
    ASSERT_FALSE(m->writtenPath().empty());
    const auto r = testkit::ReadMail(m->writtenPath(), true);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The hash comes from the corpus facts, not from the bytes just read, so a bad read of the
    // file would also show up here.
    const std::string expected = "attachment " + title + " application/pdf " + f->facts.value("sha256", std::string()) + "\n" +
                                 "subject Emailing " + title + "\n" + "to reader@example.com\n" +
                                 "body The document is attached.\nRegards\n";
    EXPECT_EQ(r.out, expected);
  }
  MailComposeViewController::setOutboxFolder("");
}

}  // namespace
}  // namespace mira::ui
