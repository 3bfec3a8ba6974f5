// The one object through which the application writes e-mail: the platform's mail composer over the
// current screen with a document attached, or with a plain-text message. A mailto URL that comes
// with a document fills the recipients, copy and blind-copy recipients, subject and body; its
// values only pre-fill the composer, nothing is sent without the user. Without a mail account the
// user gets an alert instead, and a document that cannot be read gives an error alert and no
// composer. While the composer is up, handed-in documents are not opened and the document toolbars
// do not fade; when it finishes, the library's temporary flattened copies are deleted. Main thread
// only, except shared.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/MailComposeViewController.h"

#define MIRA_MAIL_SHARE_CONSTANTS(X) \
  X(string, mailtoScheme, "mailto")  \
  X(string, subjectKey, "subject")   \
  X(string, bodyKey, "body")         \
  X(string, toKey, "to")             \
  X(string, ccKey, "cc")             \
  X(string, bccKey, "bcc")
BB_DECLARE_CONSTANTS(MiraMailShareConstants, MIRA_MAIL_SHARE_CONSTANTS);

class MiraMailShare : public mira::platform::Object, public mira::ui::MailComposeViewControllerDelegate {
 public:
  // Created once, on the first call, from any thread.
  static MiraMailShare& shared();
  ~MiraMailShare() override;

  // The document at the file URL attached under its title (whose extension gives the MIME type),
  // the subject "IDS_EMAILING_STR" with the title, then what the mailto URL (or nil) says.
  void emailFileAtURL(const mira::platform::URL& file, const std::string& fileTitle, const mira::platform::URL* mailTo);
  // The same for a file the caller prepared for this mail alone: when the composer closes (or no
  // composer comes), `finished` tidies up that file in place of deleting every flattened copy, so
  // copies other flows are still handing on stay.
  void emailFileAtURL(const mira::platform::URL& file, const std::string& fileTitle, const mira::platform::URL* mailTo,
                      std::function<void()> finished);
  // A mail without attachment: the text as a plain-text body, the title as subject.
  void emailContent(const std::string& text, const std::string& title);
  // Fills the composer from a mailto URL; a URL of another scheme, or nil, fills nothing.
  void processMailToURL(const mira::platform::URL* url, mira::ui::MailComposeViewController* mailer);
  // The composer's delegate operation, whatever the result: guards end, the composer goes, the
  // flattened copies are deleted.
  void didFinishWithResult(mira::ui::MailComposeViewController& mailer, mira::ui::MailComposeResult result,
                           const std::string& error) override;

  // The composer of the latest request; it outlives its dismissal.
  mira::ui::MailComposeViewController* mailer() const { return mailer_.get(); }
  void setMailer(mira::platform::Ref<mira::ui::MailComposeViewController> mailer) { mailer_ = std::move(mailer); }

 private:
  MiraMailShare() = default;
  // Step 1 of both requests: false (after the no-account alert) when no mail can be sent.
  bool checkCanSendMail();
  mira::ui::MailComposeViewController* newMailer();
  void present();

  mira::platform::Ref<mira::ui::MailComposeViewController> mailer_;
  // The tidy-up of the running composer's prepared file; empty: delete every flattened copy.
  std::function<void()> finished_;
};
