/*
 * Plays the host's part without a screen: starts the runtime once, opens documents and offers
 * memory pixels to paint on. HeadlessClient creates a document, open() hands it a URL, and the
 * document calls back for streams, states and passwords, which the client records in its fields. A
 * password request is only noted during the callback and answered by open() once setURL has
 * returned. HeadlessSurface does not depend on the client and owns its pixels.
 */
#include "vellodoc/HeadlessHost.h"

#include "vellodoc/PDFProvider.h"
#include "zq/DataStream.h"
#include "zq/Devices.h"
#include "zq/DocumentProviders.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace vellodoc {

void startHeadlessHost() {
  static std::once_flag once;
  // Other threads wait here until the first caller is done. If a step throws, the flag stays unset
  // and the next call runs all steps again.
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
  // One byte left over gives two digits and "==", two give three digits and "=": the single byte
  // 0x4D becomes "TQ==".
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
  // Writes through a volatile pointer are not dropped by the compiler, as plain ones to memory
  // about to be freed could be.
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
    // Cleared before the answer is given, so that a new passwordNeeded raised by that answer
    // leaves its own mark.
    passwordPending_ = false;
    // The copy has to be made before forgetPassword overwrites the characters.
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
  // States other than these two are recorded above but leave end_ as it was.
  if (state == zqdoc::kDocumentReady) end_ = End::kReady;
  if (state == zqdoc::kDocumentFailed) end_ = End::kFailed;
}

void HeadlessClient::passwordNeeded() {
  ++passwordRequests_;
  passwordPending_ = true;
  end_ = End::kPasswordNeeded;
}

HeadlessSurface::HeadlessSurface(int layout, int32_t width, int32_t height)
    : layout_(layout), width_(std::max(width, 0)), height_(std::max(height, 0)) {
  if (layout != 514 && layout != 34 && layout != 0) throw std::invalid_argument("surface layout");
  bytesPerPixel_ = layout == 0 ? 1 : 4;
  // Rounds up to a multiple of 4: a gray row of 5 pixels takes 8 bytes. The arithmetic is 64 bits
  // wide, so that even the largest width and height do not wrap before the limit is tested.
  const uint64_t row = (static_cast<uint64_t>(width_) * static_cast<uint64_t>(bytesPerPixel_) + 3) & ~uint64_t{3};
  const uint64_t bytes = row * static_cast<uint64_t>(height_);
  if (bytes > (uint64_t{1} << 32)) throw std::bad_alloc();
  rowBytes_ = static_cast<size_t>(row);
  pixels_.assign(static_cast<size_t>(bytes), 0xFF);
}

uint8_t* HeadlessSurface::checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) {
  ++checkOuts_;
  // The maxima are exclusive, and an empty rectangle is allowed. A refused call has been counted
  // already, so checkOuts_ can exceed checkIns_.
  if (xMin < 0 || yMin < 0 || xMax > width_ || yMax > height_ || xMin > xMax || yMin > yMax) return nullptr;
  if (rowBytes) *rowBytes = rowBytes_;
  return pixels_.data() + static_cast<size_t>(yMin) * rowBytes_ + static_cast<size_t>(xMin) * static_cast<size_t>(bytesPerPixel_);
}

void HeadlessSurface::checkIn(uint8_t*) { ++checkIns_; }

void HeadlessSurface::fill(int xMin, int yMin, int xMax, int yMax, int rgb) {
  xMin = std::max(xMin, 0);
  yMin = std::max(yMin, 0);
  xMax = std::min(xMax, width_);
  yMax = std::min(yMax, height_);
  const auto r = static_cast<uint8_t>((rgb >> 16) & 0xFF), g = static_cast<uint8_t>((rgb >> 8) & 0xFF),
             b = static_cast<uint8_t>(rgb & 0xFF);
  // The weights add up to 256, so that white stays 255; pure red gives 255 * 77 >> 8 = 76.
  const auto gray = static_cast<uint8_t>((r * 77 + g * 151 + b * 28) >> 8);
  for (int y = yMin; y < yMax; ++y) {
    uint8_t* row = pixels_.data() + static_cast<size_t>(y) * rowBytes_;
    for (int x = xMin; x < xMax; ++x) {
      if (bytesPerPixel_ == 1) {
        row[x] = gray;
      } else {
        uint8_t* p = row + static_cast<size_t>(x) * 4;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0xFF;
      }
    }
  }
}

void HeadlessSurface::flipColorsInGrayScale(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint8_t>(255 - pixels[i]);
}

}  // namespace vellodoc
