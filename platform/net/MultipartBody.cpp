#include "platform/net/MultipartBody.h"

#include <random>
#include <stdexcept>

namespace mira::net {

namespace {

// Quotes and line breaks would end the header parameter early; they are escaped as browsers do.
std::string QuotedParameter(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string RandomBoundary() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device rd;
  std::string b = "----------------------------MiraFormBoundary";
  for (int i = 0; i < 24; ++i) b += kDigits[rd() % 36];
  return b;
}

}  // namespace

MultipartBody::MultipartBody() : boundary_(RandomBoundary()) {}

MultipartBody::MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {
  if (boundary_.empty() || boundary_.size() > 70 || boundary_.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("multipart boundary must be 1 to 70 characters on one line");
}

std::string MultipartBody::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

void MultipartBody::addPartHead(std::string_view name, const std::string* fileName, std::string_view contentType) {
  parts_ += "--" + boundary_ + "\r\n";
  parts_ += "Content-Disposition: form-data; name=\"" + QuotedParameter(name) + "\"";
  if (fileName) parts_ += "; filename=\"" + QuotedParameter(*fileName) + "\"";
  parts_ += "\r\n";
  if (!contentType.empty()) {
    parts_ += "Content-Type: ";
    for (char c : contentType)
      if (c != '\r' && c != '\n') parts_ += c;
    parts_ += "\r\n";
  }
  parts_ += "\r\n";
}

void MultipartBody::addField(std::string_view name, std::string_view value) {
  addPartHead(name, nullptr, {});
  parts_.append(value);
  parts_ += "\r\n";
}

void MultipartBody::addFile(std::string_view name, std::string_view fileName, std::string_view contentType,
                            std::string_view bytes) {
  std::string f(fileName);
  addPartHead(name, &f, contentType.empty() ? std::string_view("application/octet-stream") : contentType);
  parts_.append(bytes);
  parts_ += "\r\n";
}

std::string MultipartBody::data() const { return parts_ + "--" + boundary_ + "--\r\n"; }

}  // namespace mira::net
