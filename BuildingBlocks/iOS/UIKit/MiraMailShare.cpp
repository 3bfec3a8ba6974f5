/*
 * Prepares and presents the mail composer for a document or a plain text, and cleans up once it
 * closes. A request checks that mail can be sent, reads the document if there is one, replaces the
 * previous composer through newMailer, fills in the new one and calls present, which starts the
 * two guards. didFinishWithResult ends those guards and runs the stored tidy-up, or deletes the
 * flattened copies when none is stored. The current composer and its tidy-up are shared state, so
 * a new request settles the old pair before it stores its own.
 */
#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraLibraryHooks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

BB_DEFINE_CONSTANTS_CLASS(MiraMailShareConstants)
#define BB_CONSTANTS_CLASS MiraMailShareConstants
MIRA_MAIL_SHARE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using mira::ui::MailComposeViewController;

namespace {

// Empty pieces are kept: "a,,b" gives three pieces, and an empty text gives one empty piece, so
// the result has at least one element and callers may read index 0.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the sequence length: 0xE2 shifted right by 4 is 0xE, so
    // three bytes. A stray continuation byte such as 0x80 matches no pattern and gives 0, which
    // fails the check below, as does a sequence cut off by the end of the text.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The text with its percent escapes replaced as UTF-8; nullopt for a malformed escape or bytes that
// are not UTF-8.
std::optional<std::string> DecodeUtf8(std::string_view text) {
  std::optional<std::string> decoded = mira::platform::percentDecode(text);
  if (decoded && !ValidUtf8(*decoded)) return std::nullopt;
  return decoded;
}

// An empty file gives an empty vector, not nullopt; nullopt is kept for a file that cannot be
// opened or a stream that went bad.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

mira::ui::ViewController* RootViewController() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  return window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
}

}  // namespace

MiraMailShare& MiraMailShare::shared() {
  // The language runs this initializer once even when threads race for it. The reference is leaked
  // on purpose, so the object stays valid until the process ends.
  static MiraMailShare* instance = [] {
    auto made = Ref<MiraMailShare>::adopt(new MiraMailShare);
    return made.leak();
  }();
  return *instance;
}

MiraMailShare::~MiraMailShare() {
  // A composer still held elsewhere must not report to a destroyed delegate.
  if (mailer_) mailer_->mailComposeDelegate = nullptr;
}

bool MiraMailShare::checkCanSendMail() {
  if (MailComposeViewController::canSendMail()) return true;
  QorAlertView::showAlertWithTitle(talvoreader::PVGetLocalizedString("IDS_NO_EMAIL_CONFIGURED"),
                                   talvoreader::PVGetLocalizedString("IDS_NO_EMAIL_CONFIGURED_HOW_TO_FIX_IOS"));
  return false;
}

MailComposeViewController* MiraMailShare::newMailer() {
  // didFinishWithResult takes whatever tidy-up is stored without comparing composers, so a late
  // result from the replaced one would use up the new request's tidy-up.
  if (mailer_) mailer_->mailComposeDelegate = nullptr;
  // The replaced composer holds its attachment's bytes: its prepared file is no longer needed.
  if (auto previous = std::exchange(finished_, nullptr)) previous();
  mailer_ = mira::platform::make<MailComposeViewController>();
  mailer_->mailComposeDelegate = this;
  return mailer_.get();
}

void MiraMailShare::present() {
  // The composer itself is the key in both guards; didFinishWithResult ends them with the same
  // object.
  MiraPreventExternalOpen::beginFor(mailer_.get());
  MiraPreventToolbarFade::beginFor(mailer_.get());
  if (mira::ui::ViewController* root = RootViewController()) root->presentViewController(mailer_.get(), true);
}

void MiraMailShare::emailFileAtURL(const mira::platform::URL& file, const std::string& fileTitle,
                                   const mira::platform::URL* mailTo) {
  // With no tidy-up given, closing the composer deletes all flattened copies.
  emailFileAtURL(file, fileTitle, mailTo, nullptr);
}

void MiraMailShare::emailFileAtURL(const mira::platform::URL& file, const std::string& fileTitle,
                                   const mira::platform::URL* mailTo, std::function<void()> finished) {
  // A request that brings no composer tidies up at once.
  struct TidyUnlessKept {
    // Held by reference, so emptying the parameter further down disarms the destructor. Until then
    // each early return runs the tidy-up.
    std::function<void()>& finished;
    ~TidyUnlessKept() {
      if (finished) finished();
    }
  } tidy{finished};
  if (!checkCanSendMail()) return;
  // A mail without the document the user meant to send is not offered: the file is read first.
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(file.path());
  if (!bytes) {
    QorAlertView::showAlertWithTitle(talvoreader::PVGetLocalizedString("IDS_ERROR_TITLE_STR"),
                                     talvoreader::PVGetLocalizedString("IDS_ERR_CANT_OPEN"));
    return;
  }
  MailComposeViewController* mailer = newMailer();
  // Stored only after newMailer, which runs and clears whatever finished_ holds. The exchange also
  // empties the parameter, so the tidy-up now waits for the composer to close.
  finished_ = std::exchange(finished, nullptr);
  mailer->setSubject(
      talvoreader::FormatStringArgument(talvoreader::PVGetLocalizedString("IDS_EMAILING_STR"), fileTitle));
  // Runs after the default subject is set, so a subject in the mailto URL replaces it.
  processMailToURL(mailTo, mailer);
  // The type comes from the title, not from the path of the file; an unknown type is passed on as
  // an empty string.
  const std::string mimeType = NSFileManager_BuildingBlocks::mimeTypeForPath(fileTitle).value_or("");
  mailer->addAttachmentData(std::move(*bytes), mimeType, fileTitle);
  present();
}

void MiraMailShare::emailContent(const std::string& text, const std::string& title) {
  if (!checkCanSendMail()) return;
  MailComposeViewController* mailer = newMailer();
  mailer->setSubject(title);
  mailer->setMessageBody(text, false);
  present();
}

void MiraMailShare::processMailToURL(const mira::platform::URL* url, MailComposeViewController* mailer) {
  using C = MiraMailShareConstants;
  if (!url || !mailer) return;
  const std::string& whole = url->absoluteString();
  const size_t colon = whole.find(':');
  if (colon == std::string::npos || whole.substr(0, colon) != C::mailtoScheme()) return;
  std::vector<std::string> recipients;
  // An address part or value that does not decode counts as absent (no recipients, empty text).
  auto append = [&recipients](const std::optional<std::string>& list) {
    if (!list) return;
    for (std::string& r : Split(*list, ',')) recipients.push_back(std::move(r));
  };
  // For "mailto:a,b?to=c&subject=Hi%20all" the first part adds a and b, the pair "to" adds c, and
  // the subject becomes "Hi all". Escapes are decoded after the splits at '?', '&' and '=', so an
  // escaped "%26" stays inside its value and does not start a new pair.
  const std::vector<std::string> parts = Split(whole.substr(colon + 1), '?');
  append(DecodeUtf8(parts[0]));
  if (parts.size() > 1) {
    for (const std::string& pair : Split(parts[1], '&')) {
      const std::vector<std::string> elements = Split(pair, '=');
      const std::string key = Lower(elements[0]);
      // A key without '=' has an empty value: "subject" alone blanks the subject set earlier.
      const std::optional<std::string> value =
          elements.size() > 1 ? DecodeUtf8(elements[1]) : std::optional<std::string>("");
      const std::vector<std::string> list = value ? Split(*value, ',') : std::vector<std::string>{};
      if (key == C::subjectKey()) mailer->setSubject(value.value_or(""));
      else if (key == C::bodyKey()) mailer->setMessageBody(value.value_or(""), false);
      else if (key == C::toKey()) append(value);
      else if (key == C::ccKey()) mailer->setCcRecipients(list);
      else if (key == C::bccKey()) mailer->setBccRecipients(list);
    }
  }
  // Set once at the end because the address part and each "to" field add to one list.
  mailer->setToRecipients(recipients);
}

void MiraMailShare::didFinishWithResult(MailComposeViewController& mailer, mira::ui::MailComposeResult,
                                        const std::string&) {
  // Ending the guards drops their strong references, and the tidy-up may start a new request that
  // replaces mailer_; this reference keeps the composer alive throughout.
  Ref<MailComposeViewController> keep(&mailer);
  MiraPreventToolbarFade::endFor(&mailer);
  MiraPreventExternalOpen::endFor(&mailer);
  mailer.dismissViewControllerAnimated(true);
  // Emptied before the call, so a tidy-up that starts another mail does not find itself still
  // stored and run twice.
  if (auto finished = std::exchange(finished_, nullptr)) finished();
  else MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies();
}
