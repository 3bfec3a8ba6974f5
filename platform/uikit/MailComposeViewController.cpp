/*
 * Gathers a mail from its caller and from a screen, then writes it as a message file into a
 * folder. The setters fill members that refreshView copies into the fields; send and saveDraft go
 * the other way through syncFromView, check canSendMail, and have write store the text built by
 * messageData. These two and cancel end in finish, whose finished_ flag makes later button actions
 * do nothing. The outbox folder is one setting for the whole process, taken from the environment
 * on first use unless it was set before.
 */
#include "platform/uikit/MailComposeViewController.h"

#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeFiles.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {

namespace {

// An unset optional means the environment has not been read yet; an empty string means there is no
// outbox. Keeping the two apart lets an empty folder passed to setOutboxFolder turn mail off
// without a fallback to the environment.
std::optional<std::string>& Outbox() {
  static std::optional<std::string> folder;
  return folder;
}

// Header values never carry line breaks or other control characters (they could add headers).
std::string Clean(std::string_view s, size_t max = 900) {
  std::string out;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    out.push_back(c);
  }
  if (out.size() > max) {
    // The cut must not split a UTF-8 character, so it moves back while the first byte left out is
    // a continuation byte. With max 200 and a two-byte character at bytes 199 and 200, the result
    // is 199 bytes long.
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Base64(std::string_view s) { return platform::Data(s.data(), s.size()).base64EncodedString(); }

// A header value: plain when ASCII, else encoded words of at most 45 bytes each (RFC 2047).
std::string EncodeHeader(std::string_view value) {
  // Cleaning comes before encoding, because the folding added below needs its own line breaks to
  // survive.
  const std::string v = Clean(value);
  if (Ascii(v)) return v;
  std::string out;
  for (size_t i = 0; i < v.size();) {
    // 45 bytes become 60 Base64 characters, and the 12 characters around them make a word of 72,
    // within the standard's limit of 75. The next line moves the end off a split character, since
    // each word is decoded by itself: with 30 two-byte characters, byte 45 is a second half, so
    // the first word takes 44 bytes.
    size_t n = std::min<size_t>(45, v.size() - i);
    while (i + n < v.size() && (static_cast<unsigned char>(v[i + n]) & 0xC0) == 0x80) --n;
    // A line break followed by a space continues the same header, and readers drop that gap
    // between neighbouring encoded words.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(std::string_view(v).substr(i, n)) + "?=";
    i += n;
  }
  return out;
}

// A file-name parameter: quoted when plain, else in the RFC 2231 form.
std::string NameParameter(const std::string& key, std::string_view name) {
  const std::string n = Clean(name, 200);
  // A quote or backslash would need escaping inside the quoted form, so such a name takes the
  // percent form even when it is ASCII. With the key filename, "é.pdf" becomes
  // filename*=UTF-8''%C3%A9.pdf.
  if (Ascii(n) && n.find_first_of("\"\\") == std::string::npos) return key + "=\"" + n + "\"";
  static const char* hex = "0123456789ABCDEF";
  std::string enc;
  for (unsigned char c : n) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') enc.push_back(char(c));
    else {
      enc.push_back('%');
      enc.push_back(hex[c >> 4]);
      enc.push_back(hex[c & 15]);
    }
  }
  return key + "*=UTF-8''" + enc;
}

std::string WrapBase64(const std::vector<uint8_t>& bytes) {
  const std::string b = platform::Data(bytes).base64EncodedString();
  std::string out;
  // Two extra bytes per full line and two for a last partial one: 100 characters reserve 100 + 2 +
  // 2 = 104, just what lines of 76 and 24 with their breaks take.
  out.reserve(b.size() + b.size() / 76 * 2 + 2);
  for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& r : list) {
    const std::string c = Clean(r, 320);
    // Skipping blank entries before the separator is added keeps stray commas out: "a", "" and "b"
    // give "a, b".
    if (c.empty()) continue;
    if (!out.empty()) out += ", ";
    out += c;
  }
  return out;
}

std::string DateHeader() {
  // The cast drops the fraction of a second. gmtime_r then yields UTC, which the fixed +0000 in
  // the format relies on.
  const std::time_t t = std::time_t(platform::Date::now().timeIntervalSince1970());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

}  // namespace

std::string MailComposeViewController::outboxFolder() {
  if (!Outbox()) {
    const char* env = std::getenv("MIRA_MAIL_OUTBOX");
    // A missing variable is stored as an empty string, so the environment is not asked again and a
    // later change to it goes unnoticed.
    Outbox() = env ? std::string(env) : std::string();
  }
  return *Outbox();
}

void MailComposeViewController::setOutboxFolder(std::string folder) { Outbox() = std::move(folder); }

bool MailComposeViewController::canSendMail() {
  const std::string folder = outboxFolder();
  bool isDir = false;
  // The folder has to exist already: send and saveDraft ask here before write gets a chance to
  // create anything.
  return !folder.empty() && platform::FileManager::fileExists(folder, &isDir) && isDir;
}

MailComposeViewController::MailComposeViewController() = default;
MailComposeViewController::~MailComposeViewController() = default;

void MailComposeViewController::setSubject(std::string subject) {
  subject_ = std::move(subject);
  refreshView();
}
void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
  body_ = std::move(body);
  html_ = isHTML;
  refreshView();
}
void MailComposeViewController::setToRecipients(std::vector<std::string> r) {
  to_ = std::move(r);
  refreshView();
}
// Cc and Bcc have no field on the screen, so there is nothing to refresh, and syncFromView leaves
// them as the caller set them.
void MailComposeViewController::setCcRecipients(std::vector<std::string> r) { cc_ = std::move(r); }
void MailComposeViewController::setBccRecipients(std::vector<std::string> r) { bcc_ = std::move(r); }
void MailComposeViewController::addAttachmentData(std::vector<uint8_t> data, std::string mimeType, std::string fileName) {
  attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
  refreshView();
}

std::string MailComposeViewController::messageData() const {
  std::mt19937_64 rng(std::random_device{}());
  char boundary[48];
  // The boundary is 21 characters, "mira-" and 16 hex digits. Body and attachments are Base64,
  // which has no hyphen, so their lines cannot be taken for a delimiter. It is drawn anew per
  // call, so two calls do not return identical text.
  std::snprintf(boundary, sizeof boundary, "mira-%016llx", static_cast<unsigned long long>(rng()));
  std::string m;
  m += "From: Mira <mira@localhost>\r\n";
  if (!to_.empty()) m += "To: " + Join(to_) + "\r\n";
  if (!cc_.empty()) m += "Cc: " + Join(cc_) + "\r\n";
  if (!bcc_.empty()) m += "Bcc: " + Join(bcc_) + "\r\n";
  m += "Subject: " + EncodeHeader(subject_) + "\r\n";
  m += "Date: " + DateHeader() + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"" + std::string(boundary) + "\"\r\n\r\n";
  m += "--" + std::string(boundary) + "\r\n";
  m += std::string("Content-Type: ") + (html_ ? "text/html" : "text/plain") + "; charset=utf-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n\r\n";
  m += WrapBase64(std::vector<uint8_t>(body_.begin(), body_.end()));
  for (const auto& a : attachments_) {
    const std::string mime = Clean(a.mimeType, 200);
    // The type goes into the header unquoted, so one that could break the syntax is replaced:
    // "pdf" has no slash and "text/plain; charset=x" has a space and a semicolon, and both become
    // application/octet-stream.
    const bool plainMime = !mime.empty() && mime.find_first_of(" ;\"\\") == std::string::npos && mime.find('/') != std::string::npos;
    m += "--" + std::string(boundary) + "\r\n";
    m += "Content-Type: " + (plainMime ? mime : std::string("application/octet-stream")) + "; " + NameParameter("name", a.fileName) + "\r\n";
    m += "Content-Disposition: attachment; " + NameParameter("filename", a.fileName) + "\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += WrapBase64(a.data);
  }
  // The two closing hyphens mark the end of the last part.
  m += "--" + std::string(boundary) + "--\r\n";
  return m;
}

std::string MailComposeViewController::write(const std::string& folder, std::string* error) {
  platform::FileManager::createDirectory(folder, true);
  const std::string name = platform::SafeBaseName(subject_, "Message") + ".eml";
  const std::string data = messageData();
  auto path = platform::CreateFileExclusive(folder, name, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, error);
  // An empty path is the sign of failure that send and saveDraft test for; the reason is then in
  // `error`.
  return path.value_or("");
}

// What the person typed into the screen replaces what the caller set.
void MailComposeViewController::syncFromView() {
  // Until the view is loaded the field pointers are null, and the caller's values stand.
  if (!isViewLoaded()) return;
  subject_ = subjectField_->text();
  body_ = bodyView_->text();
  to_.clear();
  const std::string to = toField_->text();
  // Splits at commas, trims spaces and drops blanks: "x, , y," gives x and y. The bound includes
  // to.size() so that a trailing comma leads to one last empty piece, which ends the loop.
  for (size_t start = 0; start <= to.size();) {
    const size_t comma = to.find(',', start);
    std::string r = to.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // For a piece of nothing but spaces the search returns npos, and erasing that many characters
    // empties it.
    r.erase(0, r.find_first_not_of(' '));
    while (!r.empty() && r.back() == ' ') r.pop_back();
    if (!r.empty()) to_.push_back(r);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void MailComposeViewController::send() {
  if (finished_) return;
  syncFromView();
  if (!canSendMail()) {
    finish(MailComposeResult::Failed, "no outbox folder is configured");
    return;
  }
  std::string error;
  // Stored before finish runs, so the delegate can already read writtenPath().
  writtenPath_ = write(outboxFolder(), &error);
  if (writtenPath_.empty()) finish(MailComposeResult::Failed, error);
  else finish(MailComposeResult::Sent, "");
}

void MailComposeViewController::saveDraft() {
  if (finished_) return;
  syncFromView();
  // The test is on the outbox itself; its Drafts folder may be absent, as write creates it.
  if (!canSendMail()) {
    finish(MailComposeResult::Failed, "no outbox folder is configured");
    return;
  }
  std::string error;
  writtenPath_ = write(outboxFolder() + "/Drafts", &error);
  if (writtenPath_.empty()) finish(MailComposeResult::Failed, error);
  else finish(MailComposeResult::Saved, "");
}

void MailComposeViewController::cancel() {
  if (!finished_) finish(MailComposeResult::Cancelled, "");
}

void MailComposeViewController::finish(MailComposeResult result, const std::string& error) {
  // Set before the delegate is called, so a send or cancel made from inside the callback does not
  // report a second time.
  finished_ = true;
  // The delegate may drop the last other reference to the composer during the call; this one keeps
  // it alive until the call returns.
  Ref<MailComposeViewController> keep(this);
  if (mailComposeDelegate) mailComposeDelegate->didFinishWithResult(*this, result, error);
}

void MailComposeViewController::refreshView() {
  if (!isViewLoaded()) return;
  if (toField_) toField_->setText(Join(to_));
  if (subjectField_) subjectField_->setText(subject_);
  if (bodyView_) bodyView_->setText(body_);
  if (attachmentsView_) {
    std::string names;
    for (const auto& a : attachments_) names += (names.empty() ? "" : ", ") + a.fileName;
    if (auto* l = dynamic_cast<Label*>(attachmentsView_.get())) l->setText(names.empty() ? "" : "Attached: " + names);
  }
}

void MailComposeViewController::loadView() {
  const Rect b = Screen::mainScreen().bounds();
  const double w = b.size.width;
  auto root = platform::make<View>(b);
  root->setBackgroundColor(Color::whiteColor());
  auto bar = platform::make<View>(Rect::make(0, 0, w, 64));
  bar->setBackgroundColor(Color::rgba(0.97, 0.97, 0.97, 1));
  bar->setAutoresizingMask(FlexibleWidth);
  root->addSubview(bar.get());
  // The buttons live in the view that the controller holds. A strong reference in their handlers
  // would close a cycle and keep the controller from being freed.
  Weak<MailComposeViewController> self(this);
  auto button = [&](const char* title, double x, void (MailComposeViewController::*action)()) {
    auto btn = Button::buttonWithType(ButtonType::System);
    btn->setTitle(title, ControlStateNormal);
    btn->setTitleColor(Color::rgba(0, 0.48, 1, 1), ControlStateNormal);
    btn->setFrame(Rect::make(x, 20, 70, 44));
    btn->addTarget(ControlEventTouchUpInside, [self, action](Control&) {
      if (Ref<MailComposeViewController> c = self.lock()) ((*c).*action)();
    });
    bar->addSubview(btn.get());
    return btn;
  };
  button("Cancel", 8, &MailComposeViewController::cancel);
  // On a 320-point width Save spans 164 to 234 and Send 242 to 312; the flexible left margin keeps
  // both at the right edge when the bar widens.
  button("Save", w - 156, &MailComposeViewController::saveDraft)->setAutoresizingMask(FlexibleLeftMargin);
  button("Send", w - 78, &MailComposeViewController::send)->setAutoresizingMask(FlexibleLeftMargin);
  double y = 72;
  auto field = [&](const char* caption) {
    auto l = platform::make<Label>(Rect::make(15, y, 70, 36));
    l->setText(caption);
    l->setTextColor(Color::grayColor());
    root->addSubview(l.get());
    auto f = platform::make<TextField>(Rect::make(90, y, w - 105, 36));
    f->setAutoresizingMask(FlexibleWidth);
    root->addSubview(f.get());
    // `y` is shared with the code below and moves down one row per field: To at 72, Subject at
    // 116, the attachments line at 160 and the body at 192.
    y += 44;
    return f;
  };
  toField_ = field("To:");
  toField_->keyboardType = KeyboardType::EmailAddress;
  subjectField_ = field("Subject:");
  auto attachments = platform::make<Label>(Rect::make(15, y, w - 30, 24));
  attachments->setTextColor(Color::darkGrayColor());
  attachments->setFont(platform::Font::systemFontOfSize(13));
  attachments->setAutoresizingMask(FlexibleWidth);
  root->addSubview(attachments.get());
  attachmentsView_ = attachments;
  y += 32;
  bodyView_ = platform::make<TextView>(Rect::make(10, y, w - 20, std::max(60.0, b.size.height - y - 10)));
  bodyView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root->addSubview(bodyView_.get());
  setView(root.get());
  // Comes after setView because refreshView does nothing while no view is loaded; this is where
  // values set earlier reach the fields.
  refreshView();
}

}  // namespace mira::ui
