// Assembles small, well-formed PDF files in memory for inline test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mira::testkit {

class PdfBuilder {
 public:
  explicit PdfBuilder(std::string version = "1.7");

  // Adds an indirect object with the given body ("<< /Type /Catalog ... >>"); returns its number.
  int Add(std::string body);
  // Adds a stream object: `dict` holds the dictionary entries without << >> and without /Length.
  int AddStream(std::string dict, std::string_view data);
  // Reserves a number to be filled by Set (for forward references).
  int Reserve();
  void Set(int num, std::string body);
  void SetStream(int num, std::string dict, std::string_view data);

  // Writes header, objects in number order, a classic xref table and a trailer.
  // `trailer_extra` holds more trailer entries; /Size and /Root are written here.
  std::string Build(int root, std::string_view trailer_extra = {}) const;

  // Byte offset of each object in the last Build() result (index = object number).
  const std::vector<uint64_t>& offsets() const { return offsets_; }

  // A document of pages of 612 x 792 with the given content streams. Catalog is object 1;
  // `catalog_extra` holds more catalog entries ("/AcroForm << ... >>").
  static std::string Pages(const std::vector<std::string>& contents, std::string_view resources = {},
                           std::string_view catalog_extra = {});

 private:
  std::string version_;
  std::vector<std::string> bodies_;  // index = number - 1
  mutable std::vector<uint64_t> offsets_;
};

}  // namespace mira::testkit
