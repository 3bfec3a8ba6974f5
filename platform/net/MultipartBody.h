// A multipart/form-data body: fields and file parts between boundary lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
  // A field with its own "Content-Type" and a "Content-Length" of the value's byte count.
  void addPart(std::string_view name, std::string_view contentType, std::string_view value);
  void addFile(std::string_view name, std::string_view fileName, std::string_view contentType,
               std::string_view bytes);
  // A file part whose bytes are read from the open descriptor `fd`, from its start, only when the
  // body is written; the caller keeps the descriptor open until then.
  void addFileFromDescriptor(std::string_view name, std::string_view fileName, std::string_view contentType, int fd);

  // The parts followed by the closing boundary line.
  std::string data() const;
  // Writes the same bytes to the descriptor `out`, a file part's bytes streamed in pieces; false
  // when a read or a write fails.
  bool writeTo(int out) const;

 private:
  void addPartHead(std::string_view name, const std::string* fileName, std::string_view contentType,
                   const std::string* length = nullptr);
  template <typename Sink>
  bool emit(Sink&& sink) const;
  std::string boundary_;
  std::string parts_;
  // Descriptor parts: (offset in parts_ where the file's bytes go, descriptor), in order.
  std::vector<std::pair<size_t, int>> files_;
};

}  // namespace mira::net
