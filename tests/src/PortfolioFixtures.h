// Portfolios and PDFs with attached files, made by the tests: a folder tree under /Collection
// /Folders (or none, for an ordinary PDF with attachments) and the attached files of the
// /EmbeddedFiles name tree, each named by /UF and placed in its folder by the "<id>" key prefix.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "testkit/PdfBuilder.h"

namespace talvoreader::testing {

struct PortfolioFolder {
  int id;
  int parent;  // 0: the root
  std::string name;
};

struct PortfolioFile {
  int folder;  // 0: the root
  std::string name;
  std::string bytes;
};

inline std::string PdfHexString(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// `portfolio`: the catalog has a /Collection with the folders (and /View /H when `defaultView`:
// the first file is then the default entry); otherwise the files are plain attachments.
inline std::string PortfolioPdf(const std::vector<PortfolioFolder>& folders, const std::vector<PortfolioFile>& files,
                                bool portfolio = true, bool defaultView = false) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int content = b.AddStream("", "BT /F1 24 Tf 40 700 Td (Portfolio cover) Tj ET");
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792]" +
                         " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " +
                         std::to_string(content) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");

  std::string names;
  for (const PortfolioFile& f : files) {
    const int stream = b.AddStream("/Type /EmbeddedFile", f.bytes);
    const int fileEntry = b.Add("<< /Type /Filespec /F " + PdfHexString(f.name) + " /UF " + PdfHexString(f.name) +
                           " /EF << /F " + std::to_string(stream) + " 0 R >> >>");
    const std::string key = (f.folder ? "<" + std::to_string(f.folder) + ">" : std::string()) + f.name;
    names += PdfHexString(key) + " " + std::to_string(fileEntry) + " 0 R ";
  }
  const int tree = b.Add("<< /Names [" + names + "] >>");

  std::string cat = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Names << /EmbeddedFiles " +
                    std::to_string(tree) + " 0 R >>";
  if (portfolio) {
    // Every folder's object, its first child and next sibling in the order given.
    std::vector<int> objects(folders.size());
    const int root = b.Reserve();
    for (int& o : objects) o = b.Reserve();
    auto firstChild = [&](int parent) -> int {
      for (size_t i = 0; i < folders.size(); ++i)
        if (folders[i].parent == parent) return objects[i];
      return 0;
    };
    for (size_t i = 0; i < folders.size(); ++i) {
      std::string body = "<< /Type /Folder /ID " + std::to_string(folders[i].id) + " /Name " +
                         PdfHexString(folders[i].name);
      if (const int child = firstChild(folders[i].id)) body += " /Child " + std::to_string(child) + " 0 R";
      for (size_t j = i + 1; j < folders.size(); ++j)
        if (folders[j].parent == folders[i].parent) {
          body += " /Next " + std::to_string(objects[j]) + " 0 R";
          break;
        }
      b.Set(objects[i], body + " >>");
    }
    std::string rootBody = "<< /Type /Folder /ID 0 /Name (root)";
    if (const int child = firstChild(0)) rootBody += " /Child " + std::to_string(child) + " 0 R";
    b.Set(root, rootBody + " >>");
    cat += " /Collection << /Type /Collection /Folders " + std::to_string(root) + " 0 R";
    if (defaultView) cat += " /View /H";
    cat += " >>";
  }
  b.Set(catalog, cat + " >>");
  return b.Build(catalog);
}

}  // namespace talvoreader::testing
