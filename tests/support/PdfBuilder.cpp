/*
 * Collects object bodies in memory and serialises them in one pass, noting where each object
 * starts so that the xref table can point to it. An object's number is its position in the list
 * plus one, so the order of Add, AddStream and Reserve calls fixes the numbers. Bodies are written
 * as given, without a check of their syntax or references.
 */
#include "testkit/PdfBuilder.h"

#include <cstdio>
#include <stdexcept>

namespace mira::testkit {

PdfBuilder::PdfBuilder(std::string version) : version_(std::move(version)) {}

int PdfBuilder::Add(std::string body) {
  bodies_.push_back(std::move(body));
  return static_cast<int>(bodies_.size());
}

int PdfBuilder::Reserve() { return Add(std::string()); }

void PdfBuilder::Set(int num, std::string body) {
  // Number 0 is the head of the free list in the xref table and never names a body.
  if (num < 1 || num > static_cast<int>(bodies_.size())) throw std::out_of_range("PdfBuilder::Set");
  bodies_[num - 1] = std::move(body);
}

static std::string StreamBody(const std::string& dict, std::string_view data) {
  // /Length counts the data alone: the newline put before endstream is not part of it.
  std::string s = "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  s.append(data);
  s += "\nendstream";
  return s;
}

int PdfBuilder::AddStream(std::string dict, std::string_view data) { return Add(StreamBody(dict, data)); }

void PdfBuilder::SetStream(int num, std::string dict, std::string_view data) { Set(num, StreamBody(dict, data)); }

std::string PdfBuilder::Build(int root, std::string_view trailer_extra) const {
  std::string out = "%PDF-" + version_ + "\n%\xE2\xE3\xCF\xD3\n";
  // Slot 0 stays 0 so that the index equals the object number; each Build replaces the offsets of
  // the one before.
  offsets_.assign(bodies_.size() + 1, 0);
  for (size_t i = 0; i < bodies_.size(); ++i) {
    offsets_[i + 1] = out.size();
    out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
  }
  const uint64_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t i = 1; i <= bodies_.size(); ++i) {
    // Each entry must be exactly 20 bytes, as readers find one by multiplication. With version
    // "1.7" the header takes 9 + 6 bytes, so object 1 gets "0000000015 00000 n ".
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + std::to_string(root) + " 0 R ";
  out.append(trailer_extra);
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string PdfBuilder::Pages(const std::vector<std::string>& contents, std::string_view resources,
                              std::string_view catalog_extra) {
  PdfBuilder b;
  // Both numbers are taken first because each page names its parent before the Kids list is known.
  // Two contents give streams 3 and 5, pages 4 and 6, and Kids "4 0 R 6 0 R ".
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  std::string kids;
  for (const auto& c : contents) {
    const int content = b.AddStream("", c);
    std::string page = "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(content) + " 0 R";
    if (!resources.empty()) page += " /Resources " + std::string(resources);
    page += " >>";
    kids += std::to_string(b.Add(page)) + " 0 R ";
  }
  std::string root = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R";
  if (!catalog_extra.empty()) root += " " + std::string(catalog_extra);
  b.Set(catalog, root + " >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  return b.Build(catalog);
}

}  // namespace mira::testkit
