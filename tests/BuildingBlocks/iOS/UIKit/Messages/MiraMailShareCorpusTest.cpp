/*
 * Sends a PDF from the corpus through the share object and reads the written mail back, comparing
 * its attachment's title, type and SHA-256 with the corpus facts. It skips without a corpus or
 * python3, but fails if no document fits. The outbox folder and the clean-up hook are process-wide
 * and are reset at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BuildingBlocks/iOS/MiraLibraryHooks.h"
#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "MessagesTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/MailReading.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// A corpus document mailed from the document screen: the mail written for a person to send holds
// the file byte for byte, typed by its title's extension.
TEST(MiraMailShareCorpusTest, TheMailedDocumentIsTheFile) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("python3")) GTEST_SKIP() << "python3 absent";
  const mira::testkit::CorpusFile* picked = nullptr;
  for (const auto& f : corpus) {
    // A missing size counts as 0 and so rules the file out.
    const auto size = f.facts.value("size", 0);
    if (f.path.extension() == ".pdf" && size > 50000 && size < 2000000 && f.facts.contains("sha256")) {
      picked = &f;
      break;
    }
  }
  ASSERT_NE(picked, nullptr);
  SCOPED_TRACE(picked->rel);

  messages_test::DeviceScreen screen(true);
  mira::testkit::ScratchDir dir("mira-mail-corpus-");
  mira::ui::MailComposeViewController::setOutboxFolder(dir.path.string());
  int cleanUps = 0;
  MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies([&] { ++cleanUps; });

  const std::string title = picked->path.filename().string();
  MiraMailShare::shared().emailFileAtURL(mira::platform::URL::fileURLWithPath(picked->path.string()), title, nullptr);
  auto* mailer = MiraMailShare::shared().mailer();
  ASSERT_NE(mailer, nullptr);
  // Gives the composer time to appear before it is sent.
  messages_test::DeviceScreen::advance(1000);
  mailer->send();
  messages_test::DeviceScreen::advance(1000);
  ASSERT_FALSE(mailer->writtenPath().empty());
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  EXPECT_EQ(cleanUps, 1);

  // The expected line ends in the recorded hash, so a single changed byte in the attachment would
  // fail it.
  const auto r = mira::testkit::ReadMail(mailer->writtenPath());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "attachment " + title + " application/pdf " + picked->facts.value("sha256", std::string()) + "\n");

  // The hook refers to the local counter and must not outlive it.
  MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies(nullptr);
  mira::ui::MailComposeViewController::setOutboxFolder("");
}

}  // namespace
