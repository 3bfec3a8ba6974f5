/*
 * Checks how MiraMailShare fills, presents and finishes a mail composer. The mailto tests feed
 * URLs straight to a bare composer; the others go through the shared object on a phone screen with
 * a scratch outbox. They follow a request to its end by send, cancel, draft or alert, then count
 * clean-ups. The share object, outbox folder, hook and guards are process-wide, so the fixture
 * sets and resets what it uses and checks that no alert or guard is left behind.
 */
#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "BuildingBlocks/iOS/MiraLibraryHooks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "MessagesTestSupport.h"
#include "platform/uikit/AlertView.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::make;
using mira::platform::URL;
using mira::ui::MailComposeViewController;
using messages_test::DeviceScreen;
using Strings = std::vector<std::string>;

std::optional<URL> Url(const char* text) { return text ? URL::URLWithString(text) : std::nullopt; }

TEST(MiraMailShareMailtoTest, TheMailtoURLFillsTheComposer) {
  const struct {
    const char* url;
    Strings to, cc, bcc;
    std::string subject, body;
  } rows[] = {
      {"mailto:a@x.org,b@y.org?subject=Hello%20there&body=Line%201%0Aline%202",
       {"a@x.org", "b@y.org"}, {}, {}, "Hello there", "Line 1\nline 2"},
      {"mailto:a@x.org?SUBJECT=Caps&Body=B", {"a@x.org"}, {}, {}, "Caps", "B"},
      {"mailto:a%2Cb@x.org", {"a", "b@x.org"}, {}, {}, "preset", ""},
      {"mailto:?to=c@x.org,d@x.org", {"", "c@x.org", "d@x.org"}, {}, {}, "preset", ""},
      {"mailto:a@x.org?subject=one=two=three", {"a@x.org"}, {}, {}, "one", ""},
      {"mailto:a@x.org?subject", {"a@x.org"}, {}, {}, "", ""},
      {"mailto:a@x.org?cc=c1@x.org,c2@x.org&bcc=b@x.org&unknown=1", {"a@x.org"}, {"c1@x.org", "c2@x.org"},
       {"b@x.org"}, "preset", ""},
      {"mailto:a@x.org?subject=first?subject=ignored", {"a@x.org"}, {}, {}, "first", ""},
      {"mailto:a@x.org?subject=%E2%82%AC%20due&to=z@x.org", {"a@x.org", "z@x.org"}, {}, {}, "\u20ac due", ""},
      {"mailto:a%FF@x.org?subject=%FF%FE&cc=%E2%82&body=%ZZ", {}, {}, {}, "", ""},
      {"https://x.org/?subject=no", {}, {}, {}, "preset", ""},
      {nullptr, {}, {}, {}, "preset", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url ? row.url : "(nil)");
    auto mailer = make<MailComposeViewController>();
    // A subject set beforehand tells "left alone" from "emptied": a URL without a subject key
    // keeps "preset", while "?subject" with no value clears it.
    mailer->setSubject("preset");
    const std::optional<URL> url = Url(row.url);
    // A text that failed to parse would otherwise run as the null row and test the wrong thing.
    ASSERT_TRUE(url || !row.url);
    MiraMailShare::shared().processMailToURL(url ? &*url : nullptr, mailer.get());
    EXPECT_EQ(mailer->toRecipients(), row.to);
    EXPECT_EQ(mailer->ccRecipients(), row.cc);
    EXPECT_EQ(mailer->bccRecipients(), row.bcc);
    EXPECT_EQ(mailer->subject(), row.subject);
    EXPECT_EQ(mailer->messageBody(), row.body);
    EXPECT_FALSE(mailer->isHTML());
  }
}

// The headers of a message, one per line, up to the empty line.
Strings Headers(const std::string& message) {
  // "To: a\r\nSubject: b\r\n\r\ntext" gives two lines: the search starts at 0, 7 and 19, and at 19
  // the line break comes at once, which marks the empty line. A last line without a line break is
  // left out, and a folded header gives its continuation as a line of its own.
  Strings lines;
  for (size_t at = 0; at < message.size();) {
    const size_t end = message.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    lines.push_back(message.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The destructor body runs before the members go, so its checks still have the screen, the virtual
// clock and the folder. dir is declared first because the constructor body writes into it.
class MiraMailShareTest : public ::testing::Test {
 protected:
  MiraMailShareTest() : screen(false) {
    fs::create_directories(outbox());
    MailComposeViewController::setOutboxFolder(outbox().string());
    // Counts the calls that clear every flattened copy. The closure holds this object, so the
    // destructor takes the hook away first.
    MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies([this] { ++cleanUps; });
  }
  // Also a check on every test: after two seconds no alert may be open and both guards must have
  // ended. A test that causes an alert therefore has to close it.
  ~MiraMailShareTest() override {
    MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies(nullptr);
    MailComposeViewController::setOutboxFolder("");
    DeviceScreen::advance(2000);
    EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  }
  fs::path outbox() const { return dir.path / "outbox"; }
  // Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed before
  // the path is returned.
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir.path / name, std::ios::binary) << bytes;
    return dir.path / name;
  }
  // Lists the outbox itself without going into subfolders, and includes a subfolder's own name if
  // there is one.
  Strings written() const {
    Strings names;
    for (const auto& e : fs::directory_iterator(outbox())) names.push_back(e.path().filename().string());
    return names;
  }
  // Goes from the key window to its root controller to what that presents. The answer is null when
  // a link is missing or something other than a mail composer is presented.
  static MailComposeViewController* presented() {
    mira::ui::Window* key = mira::ui::Window::keyWindow();
    auto* root = key ? dynamic_cast<mira::ui::ViewController*>(key->rootViewController.get()) : nullptr;
    return root ? dynamic_cast<MailComposeViewController*>(root->presentedViewController()) : nullptr;
  }
  // Closes the newest alert on screen and answers its title and message.
  static std::pair<std::string, std::string> closeAlert() {
    // Alerts need a moment to appear. The texts are read before the dismissal, and a missing alert
    // gives a marker text, so the caller's comparison fails with a readable message.
    DeviceScreen::advance(300);
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    if (alerts.empty()) return {"(no alert)", ""};
    auto shown = std::make_pair(alerts.back()->title(), alerts.back()->message());
    alerts.back()->dismissWithClickedButtonIndex(alerts.back()->cancelButtonIndex(), false);
    return shown;
  }

  mira::testkit::ScratchDir dir{"mira-mail-share-"};
  DeviceScreen screen;
  int cleanUps = 0;
};

// An empty outbox folder stands for a device without a mail account. Both kinds of request are
// made, so two equal alerts are expected and each is closed in turn.
TEST_F(MiraMailShareTest, WithoutAMailAccountTheUserIsToldAndNoComposerOpens) {
  MailComposeViewController::setOutboxFolder("");
  const fs::path file = write("a.pdf", "%PDF-1.4\n");
  // The share object outlives each test, so a composer left from an earlier one is cleared;
  // otherwise the null check below would say nothing about these requests.
  MiraMailShare::shared().setMailer(nullptr);
  MiraMailShare::shared().emailFileAtURL(URL::fileURLWithPath(file.string()), "a.pdf", nullptr);
  MiraMailShare::shared().emailContent("text", "title");
  EXPECT_EQ(MiraMailShare::shared().mailer(), nullptr);
  EXPECT_EQ(presented(), nullptr);
  const auto expected = std::make_pair(talvoreader::PVGetLocalizedString("IDS_NO_EMAIL_CONFIGURED"),
                                       talvoreader::PVGetLocalizedString("IDS_NO_EMAIL_CONFIGURED_HOW_TO_FIX_IOS"));
  EXPECT_EQ(closeAlert(), expected);
  EXPECT_EQ(closeAlert(), expected);
}

TEST_F(MiraMailShareTest, AnUnreadableDocumentGivesTheErrorAlertAndNoComposer) {
  MiraMailShare::shared().setMailer(nullptr);
  // The file is never written. The request fails before a composer is made, and without a tidy-up
  // of its own it leaves the flattened copies alone.
  MiraMailShare::shared().emailFileAtURL(URL::fileURLWithPath((dir.path / "missing.pdf").string()), "missing.pdf",
                                         nullptr);
  EXPECT_EQ(MiraMailShare::shared().mailer(), nullptr);
  EXPECT_EQ(presented(), nullptr);
  EXPECT_EQ(closeAlert(), std::make_pair(talvoreader::PVGetLocalizedString("IDS_ERROR_TITLE_STR"),
                                         talvoreader::PVGetLocalizedString("IDS_ERR_CANT_OPEN")));
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(cleanUps, 0);
}

// The request's own tidy-up has to run exactly once however the request ends, and takes the place
// of the general clean-up hook.
TEST_F(MiraMailShareTest, APreparedFileIsTidiedByItsOwnRequestInPlaceOfEveryFlattenedCopy) {
  const fs::path file = write("form.pdf", "%PDF-1.4\nform\n");
  const struct {
    const char* what;
    bool account, readable;
    bool composer;
  } rows[] = {
      {"the composer closes", true, true, true},
      {"no mail account", false, true, false},
      {"an unreadable file", true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Set anew for each row, since the row without an account empties it.
    MailComposeViewController::setOutboxFolder(row.account ? outbox().string() : "");
    MiraMailShare::shared().setMailer(nullptr);
    int tidied = 0;
    const fs::path attached = row.readable ? file : dir.path / "missing.pdf";
    MiraMailShare::shared().emailFileAtURL(URL::fileURLWithPath(attached.string()), "form.pdf", nullptr,
                                           [&tidied] { ++tidied; });
    DeviceScreen::advance(1000);
    if (row.composer) {
      ASSERT_NE(presented(), nullptr);
      // The tidy-up must wait until the composer has closed.
      EXPECT_EQ(tidied, 0) << "the composer is still up";
      presented()->cancel();
      DeviceScreen::advance(1000);
    } else {
      EXPECT_EQ(presented(), nullptr);
      // The text is checked in other tests; here the alert is closed only so that none is left for
      // the fixture's final check.
      closeAlert();
    }
    EXPECT_EQ(tidied, 1);
    EXPECT_EQ(cleanUps, 0) << "other flows' copies stay";
  }
  // A request without a tidy-up of its own still clears every flattened copy.
  MailComposeViewController::setOutboxFolder(outbox().string());
  // Called without the last argument, so closing the composer falls back to the hook, and the
  // count moves from 0 to 1.
  MiraMailShare::shared().emailFileAtURL(URL::fileURLWithPath(file.string()), "form.pdf", nullptr);
  DeviceScreen::advance(1000);
  ASSERT_NE(presented(), nullptr);
  presented()->cancel();
  DeviceScreen::advance(1000);
  EXPECT_EQ(cleanUps, 1);
}

TEST_F(MiraMailShareTest, AMailtoValueCannotAddAHeaderAndTheComposerEndsItsGuardsOnce) {
  const fs::path file = write("plan.pdf", "%PDF-1.4\nplan\n");
  // %0D%0A decodes to a line break, after which "Bcc:" would begin a header line if it were
  // written out as it stands.
  const auto mailTo = URL::URLWithString("mailto:boss@x.org?subject=Plan%0D%0ABcc:%20spy@evil.example&body=See%20attached");
  ASSERT_TRUE(mailTo);
  MiraMailShare::shared().emailFileAtURL(URL::fileURLWithPath(file.string()), "plan.pdf", &*mailTo);
  MailComposeViewController* mailer = MiraMailShare::shared().mailer();
  ASSERT_NE(mailer, nullptr);
  DeviceScreen::advance(1000);
  // The composer on screen is the very one the share object holds, and both guards are up while it
  // is shown.
  EXPECT_EQ(presented(), mailer);
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
  EXPECT_EQ(mailer->attachmentCount(), 1u);
  mailer->send();
  DeviceScreen::advance(1000);
  EXPECT_EQ(presented(), nullptr);
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  // Sending ends the request once: one clean-up and, below, one file in the outbox.
  EXPECT_EQ(cleanUps, 1);
  ASSERT_EQ(written().size(), 1u);
  std::ifstream in(outbox() / written()[0], std::ios::binary);
  const std::string message((std::istreambuf_iterator<char>(in)), {});
  const Strings headers = Headers(message);
  // rfind with position 0 matches only at the start of the line, so "Bcc" inside the subject does
  // not count.
  for (const std::string& h : headers) EXPECT_NE(h.rfind("Bcc", 0), 0u) << h;
  EXPECT_NE(std::find(headers.begin(), headers.end(), "To: boss@x.org"), headers.end());
  // The line break is gone; what followed it stays in the subject.
  const auto subject = std::find_if(headers.begin(), headers.end(), [](const std::string& h) { return h.rfind("Subject: Plan", 0) == 0; });
  // Found by its beginning, as the test does not fix what replaces the line break.
  ASSERT_NE(subject, headers.end());
  EXPECT_NE(subject->find("Bcc: spy@evil.example"), std::string::npos);
}

TEST_F(MiraMailShareTest, TheSubjectNamesTheDocumentAndAnUnknownExtensionHasNoMimeType) {
  const fs::path file = write("notes.qqz", "notes");
  MiraMailShare::shared().emailFileAtURL(URL::fileURLWithPath(file.string()), "notes.qqz", nullptr);
  MailComposeViewController* mailer = MiraMailShare::shared().mailer();
  ASSERT_NE(mailer, nullptr);
  // With no mailto URL the subject is the localised pattern with the title put in, and there are
  // no recipients.
  EXPECT_EQ(mailer->subject(),
            talvoreader::FormatStringArgument(talvoreader::PVGetLocalizedString("IDS_EMAILING_STR"), "notes.qqz"));
  EXPECT_TRUE(mailer->toRecipients().empty());
  // The composer writes an attachment without a type as plain bytes.
  EXPECT_NE(mailer->messageData().find("Content-Type: application/octet-stream; name=\"notes.qqz\""), std::string::npos);
  DeviceScreen::advance(1000);
  mailer->cancel();
  DeviceScreen::advance(1000);
  EXPECT_EQ(cleanUps, 1);
  // Cancelling writes no mail, yet the clean-up still runs.
  EXPECT_TRUE(written().empty());
}

TEST_F(MiraMailShareTest, AMessageWithoutAttachmentHasAPlainTextBody) {
  MiraMailShare::shared().emailContent("Hello,\nthe form was sent.", "Form submitted");
  MailComposeViewController* mailer = MiraMailShare::shared().mailer();
  ASSERT_NE(mailer, nullptr);
  EXPECT_EQ(mailer->subject(), "Form submitted");
  EXPECT_EQ(mailer->messageBody(), "Hello,\nthe form was sent.");
  EXPECT_FALSE(mailer->isHTML());
  EXPECT_EQ(mailer->attachmentCount(), 0u);
  DeviceScreen::advance(1000);
  // The guard is read while the composer is up; the fixture's destructor checks that it ends.
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
  mailer->saveDraft();
  DeviceScreen::advance(1000);
  // The clean-up runs even though this message had no attachment, and saving a draft ends the
  // request just as sending does.
  EXPECT_EQ(cleanUps, 1);
  // A draft goes to a subfolder of the outbox and is named after its subject.
  EXPECT_TRUE(fs::exists(outbox() / "Drafts" / "Form submitted.eml"));
}

}  // namespace
