// A multipart/form-data body: fields and file parts between boundary lines.
#pragma once

#include <string>
#include <string_view>

namespace mira::net {

class MultipartBody {
 public:
  // A fresh random boundary.
  MultipartBody();
  // A boundary the caller fixes (it must not occur in any part).
  explicit MultipartBody(std::string boundary);

  const std::string& boundary() const { return boundary_; }
  // "multipart/form-data; boundary=<boundary>"
  std::string contentType() const;

  void addField(std::string_view name, std::string_view value);
  void addFile(std::string_view name, std::string_view fileName, std::string_view contentType,
               std::string_view bytes);

  // The parts followed by the closing boundary line.
  std::string data() const;

 private:
  void addPartHead(std::string_view name, const std::string* fileName, std::string_view contentType);
  std::string boundary_;
  std::string parts_;
};

}  // namespace mira::net
