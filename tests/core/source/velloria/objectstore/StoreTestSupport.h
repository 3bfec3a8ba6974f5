// Small helpers for store fixtures: hand-assembled files with exactly the cross-reference data a
// test needs, and the store of a corpus file.
#pragma once

#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "testkit/EngineError.h"

namespace velloria::pdf::store::testing {

// The pages a corpus sweep reads of a store: the fewer of its page count and its page tree's
// leaves; -1 when the page tree does not read.
inline int32_t SweptPageCount(Store& st) {
  try {
    return std::min(document::GetPageCount(st), document::CountPageLeaves(st));
  } catch (const velloria::error&) {
    return -1;
  }
}

// The store of a corpus file, authenticated with its password; none when either fails.
inline std::shared_ptr<Store> OpenCorpusStore(const mira::testkit::CorpusFile& f) {
  try {
    auto st = std::make_shared<Store>(data_io::FileDataStore::Open(f.path.string()));
    if (!st->Authenticate(f.password().c_str())) return nullptr;
    return st;
  } catch (const velloria::error&) {
    return nullptr;
  }
}

// The store of the file at `path`, its bytes read into memory first; none when it does not open.
inline std::shared_ptr<Store> OpenInMemory(const std::filesystem::path& path) {
  const std::string bytes = mira::testkit::ReadFileBytes(path);
  try {
    return std::make_shared<Store>(data_io::MakeMemoryStore(std::string_view(bytes)));
  } catch (const velloria::error&) {
    return nullptr;
  }
}

class RawPdf {
 public:
  explicit RawPdf(std::string prefix = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : bytes(std::move(prefix)) {}
  // Object 1, the catalog, and object 2, its page tree with no pages.
  static RawPdf EmptyDocument() {
    RawPdf f;
    f.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    return f;
  }

  // Appends "N G obj body endobj" and records its offset.
  void Obj(int num, const std::string& body, int gen = 0) {
    offsets[num] = bytes.size();
    bytes += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
  }
  void Stream(int num, const std::string& dict, const std::string& data) {
    Obj(num, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  // A classic table over `nums` (one subsection each, contiguous runs not merged) and a trailer.
  size_t Table(const std::vector<int>& nums, const std::string& trailer) {
    const size_t at = bytes.size();
    bytes += "xref\n0 1\n0000000000 65535 f \n";
    char line[40];
    for (int n : nums) {
      std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", n, offsets.at(n));
      bytes += line;
    }
    bytes += "trailer\n<< " + trailer + " >>\n";
    return at;
  }
  void StartXRef(const std::string& value) { bytes += "startxref\n" + value + "\n%%EOF\n"; }
  void StartXRef(size_t at) { StartXRef(std::to_string(at)); }

  // Raw entry bytes for a cross-reference stream with /W [1 4 2].
  static std::string Entry(int type, uint32_t field2, uint16_t field3) {
    std::string e(7, '\0');
    e[0] = static_cast<char>(type);
    for (int k = 0; k < 4; ++k) e[1 + k] = static_cast<char>((field2 >> (24 - 8 * k)) & 0xff);
    e[5] = static_cast<char>(field3 >> 8);
    e[6] = static_cast<char>(field3 & 0xff);
    return e;
  }
  // The entries a cross-reference stream starts with: the free list's head, then objects 1 to
  // `last` in use at their recorded offsets.
  std::string InUseEntries(int last) const {
    std::string e = Entry(0, 0, 65535);
    for (int n = 1; n <= last; ++n) e += Entry(1, static_cast<uint32_t>(offsets.at(n)), 0);
    return e;
  }

  std::string bytes;
  std::map<int, size_t> offsets;
};

// The store of a file of `objects` (number: body, written in number order) with a classic table
// over all of them and `trailer`.
inline std::shared_ptr<Store> OpenTableFile(const std::map<int, std::string>& objects, const std::string& trailer);

inline std::shared_ptr<Store> OpenBytes(const std::string& bytes, bool force_repair = false) {
  return std::make_shared<Store>(data_io::MakeMemoryStore(std::string_view(bytes)), force_repair);
}

inline std::shared_ptr<Store> OpenTableFile(const std::map<int, std::string>& objects, const std::string& trailer) {
  RawPdf f;
  std::vector<int> nums;
  for (const auto& [n, body] : objects) {
    f.Obj(n, body);
    nums.push_back(n);
  }
  f.StartXRef(f.Table(nums, trailer));
  return OpenBytes(f.bytes);
}

using mira::testkit::ErrorCode;

}  // namespace velloria::pdf::store::testing
