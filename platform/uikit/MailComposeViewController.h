// The mail composer. This machine has no mail account: a mail can be sent when an outbox folder is
// configured (setOutboxFolder, or MIRA_MAIL_OUTBOX in the environment), and sending writes the
// message, an RFC 5322 file with its attachments in Base64, into that folder under a name made
// from the subject (".eml", never replacing a file); saving writes it into the outbox's Drafts
// folder. The screen shows the recipients, the subject, the body and the attachments' names, with
// Cancel, Save and Send; each ends the composer with its result to the delegate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {

class MailComposeViewController;

enum class MailComposeResult : uint8_t { Cancelled, Saved, Sent, Failed };

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  // `error` is empty unless the result is Failed.
  virtual void didFinishWithResult(MailComposeViewController&, MailComposeResult, const std::string& /*error*/) {}
};

class MailComposeViewController : public ViewController {
 public:
  static bool canSendMail();
  // The outbox folder (empty: none, and mail cannot be sent).
  static std::string outboxFolder();
  static void setOutboxFolder(std::string folder);

  MailComposeViewController();
  ~MailComposeViewController() override;

  // Not owned.
  MailComposeViewControllerDelegate* mailComposeDelegate = nullptr;

  void setSubject(std::string subject);
  void setMessageBody(std::string body, bool isHTML);
  void setToRecipients(std::vector<std::string> recipients);
  void setCcRecipients(std::vector<std::string> recipients);
  void setBccRecipients(std::vector<std::string> recipients);
  // The bytes are copied into the message.
  void addAttachmentData(std::vector<uint8_t> data, std::string mimeType, std::string fileName);

  const std::string& subject() const { return subject_; }
  const std::vector<std::string>& toRecipients() const { return to_; }
  const std::vector<std::string>& ccRecipients() const { return cc_; }
  const std::vector<std::string>& bccRecipients() const { return bcc_; }
  const std::string& messageBody() const { return body_; }
  bool isHTML() const { return html_; }
  size_t attachmentCount() const { return attachments_.size(); }

  // The message as it would be written (CRLF lines).
  std::string messageData() const;
  // What the buttons do. Each tells the delegate once; the composer is then finished.
  void send();
  void saveDraft();
  void cancel();
  bool isFinished() const { return finished_; }
  // The file the last send or save wrote.
  const std::string& writtenPath() const { return writtenPath_; }

  void loadView() override;

 private:
  struct Attachment {
    std::vector<uint8_t> data;
    std::string mimeType, fileName;
  };
  void finish(MailComposeResult result, const std::string& error);
  void refreshView();
  void syncFromView();
  std::string write(const std::string& folder, std::string* error);

  std::string subject_, body_;
  bool html_ = false;
  std::vector<std::string> to_, cc_, bcc_;
  std::vector<Attachment> attachments_;
  bool finished_ = false;
  std::string writtenPath_;
  Ref<TextField> toField_, subjectField_;
  Ref<TextView> bodyView_;
  Ref<View> attachmentsView_;
};

}  // namespace mira::ui
