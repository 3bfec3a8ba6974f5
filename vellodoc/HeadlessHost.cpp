#include "vellodoc/HeadlessHost.h"

#include "vellodoc/PDFProvider.h"
#include "zq/DataStream.h"
#include "zq/Devices.h"
#include "zq/DocumentProviders.h"

#include <mutex>

namespace vellodoc {

void startHeadlessHost() {
  static std::once_flag once;
  std::call_once(once, [] {
    zq::initialize();
    zq::setClientInfo("product", "mira");
    zq::setClientInfo("jpeg", "libjpeg");
    zqdev::registerLocalDeviceProvider();
    zqdev::mountRemovableVolumes();
    registerPDFProvider();
  });
}

std::string makeDataURL(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:application/pdf;base64,";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{b[i]} << 16;
    if (rest == 2) v |= uint32_t{b[i + 1]} << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

HeadlessClient::HeadlessClient(std::optional<std::string> password) : password_(std::move(password)) {}

HeadlessClient::~HeadlessClient() { forgetPassword(); }

void HeadlessClient::forgetPassword() {
  if (!password_) return;
  // The password was the user's: do not leave it in freed memory.
  volatile char* p = password_->data();
  for (size_t i = 0; i < password_->size(); ++i) p[i] = 0;
  password_.reset();
}

zqdoc::Document* HeadlessClient::createDocument() {
  startHeadlessHost();
  return zqdoc::createDocument(this, "application/pdf");
}

void HeadlessClient::open(zqdoc::Document& document, const std::string& url) {
  void* context = createEngineContext();
  document.setURL(zq::String(url));
  // The answer comes after the request, as a reader's password dialog would give it.
  if (passwordPending_ && password_) {
    passwordPending_ = false;
    const zq::String password(*password_);
    forgetPassword();
    document.setDocumentPassword(password);
  }
  destroyEngineContext(context);
}

zqio::Stream* HeadlessClient::openResourceStream(const zq::String& url, uint32_t capabilities) {
  const std::string_view text = url.view();
  if (text.substr(0, 5) == "data:") return zqio::DataStream::createFromDataURL(url, nullptr);
  zqio::Partition* partition = zqdev::findPartitionForURL(url);
  return partition ? partition->readFile(url, nullptr, capabilities) : nullptr;
}

void HeadlessClient::documentStateChanged(int state) {
  states_.push_back(state);
  if (state == zqdoc::kDocumentReady) end_ = End::kReady;
  if (state == zqdoc::kDocumentFailed) end_ = End::kFailed;
}

void HeadlessClient::passwordNeeded() {
  ++passwordRequests_;
  passwordPending_ = true;
  end_ = End::kPasswordNeeded;
}

}  // namespace vellodoc
