/*
 * Serves bytes held in memory to a stream client. A data URL is split and decoded in full before
 * the stream is made, so syntax errors are reported at creation and not during reading. Later
 * requests for information or for a byte range are answered directly through the client's
 * callbacks. The client is looked up again between callbacks, since one of them may have removed
 * it.
 */
#include "zq/DataStream.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zqio {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet; other characters are skipped, '=' ends the payload, bits that do not complete
// a byte are dropped.
std::string decodeBase64(std::string_view s) {
  std::string out;
  out.reserve(s.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int held = 0;
  for (const char c : s) {
    if (c == '=') break;
    const int d = base64Digit(c);
    if (d < 0) continue;
    // Six bits come in per character and a byte goes out once eight are held. For "TW" the digits
    // are 19 and 22, making 1238; shifted right by 4 that is 77, "M", with four bits left over.
    // Older bits may shift out at the top, as they have already been written.
    bits = (bits << 6) | static_cast<uint32_t>(d);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

// '+' is a space; '%' takes exactly two hexadecimal digits within the text; anything else fails.
std::optional<std::string> decodePercent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the text. "%41" just fits and gives 4 * 16 + 1 = 65, "A",
      // while "%4" fails.
      if (s.size() - i < 3) return std::nullopt;
      const int hi = hexDigit(s[i + 1]);
      const int lo = hexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

DataStream::DataStream(const zq::String& contentType, const zq::Data& data, StreamClient* client)
    : contentType_(contentType), data_(data) {
  if (client) setStreamClient(client);
}

DataStream* DataStream::createFromDataURL(const zq::String& url, StreamClient* client) {
  // This string must outlive the views below, which all point into its characters.
  const vqt::String text = url.toVqtString();
  const std::string_view s = text.view();
  auto fail = [client](const char* error) -> DataStream* {
    if (client) client->reportError(error);
    return nullptr;
  };
  constexpr std::string_view kScheme = "data:";
  // The comparison is exact, so a scheme in capitals is refused. A text shorter than the scheme
  // simply compares unequal.
  if (s.substr(0, kScheme.size()) != kScheme) return fail("E_IO_NOT_DATA_URL");
  // The first comma ends the media type; later ones belong to the payload.
  const size_t comma = s.find(',');
  if (comma == std::string_view::npos) return fail("E_IO_DATA_URL_SYNTAX");
  std::string_view mediaType = s.substr(kScheme.size(), comma - kScheme.size());
  constexpr std::string_view kBase64 = ";base64";
  // The marker counts only as the very end of the media type, directly before the comma.
  const bool base64 = mediaType.size() >= kBase64.size() &&
                      mediaType.substr(mediaType.size() - kBase64.size()) == kBase64;
  if (base64) mediaType.remove_suffix(kBase64.size());
  const std::string_view payload = s.substr(comma + 1);

  std::string bytes;
  if (base64) {
    bytes = decodeBase64(payload);
  } else {
    std::optional<std::string> decoded = decodePercent(payload);
    if (!decoded) return fail("E_IO_DATA_URL_SYNTAX");
    bytes = std::move(*decoded);
  }
  const zq::String contentType = mediaType.empty() || mediaType.front() == ';'
                                     ? zq::String("text/plain;charset=US-ASCII")
                                     : zq::String(mediaType.data(), mediaType.size());
  const zq::Data data(vqt::Buffer::fromBytes(bytes.data(), bytes.size()));
  return new DataStream(contentType, data, client);
}

void DataStream::onRequestInfo() {
  if (!client()) return;
  const size_t total = data_.length();
  // The client takes a 32-bit length, so a larger total is reported as the greatest 32-bit value.
  client()->totalLengthReady(total > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                          : static_cast<uint32_t>(total));
  if (client()) client()->propertyReady("Content-Type", contentType_);
  if (client()) client()->propertiesReady();
}

void DataStream::onRequestBytes(uint32_t offset, uint32_t length) {
  if (!client()) return;
  const uint64_t total = data_.length();
  // A request covering everything passes the data handle itself, with no view built.
  if (offset == 0 && length >= total) {
    client()->bytesReady(0, data_, true);
    return;
  }
  if (offset > total) {
    client()->bytesReady(static_cast<uint32_t>(total), zq::Data(), true);
    return;
  }
  // The sum is formed in 64 bits because offset plus length can exceed 32.
  const uint64_t stop = uint64_t{offset} + length;
  // Of 100 bytes, offset 90 with length 20 stops at 110, so the remaining 10 go out as the end. A
  // stop of exactly 100 is not marked as the end here. Past the 32-bit limit the whole remainder
  // is sent, as no later offset could name it.
  const bool end = stop > total || stop > std::numeric_limits<uint32_t>::max();
  const uint64_t count = end ? total - offset : length;
  const zq::TransientData view(data_.bytes() + offset, static_cast<size_t>(count));
  client()->bytesReady(offset, view, end);
}

}  // namespace zqio
