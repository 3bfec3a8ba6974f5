// A document of the text tests with what text extraction reads it through: the store (made in
// memory from the bytes of a small file, or a corpus file opened with its password), its caches and
// the extraction settings over them with page structures of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../../objectstore/StoreTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract::testing {

// A ToUnicode map of one-byte codes: printable ASCII as itself, and the lines of `chars` ("<80>
// <4E00>", a code and its text) besides.
inline std::string AsciiUnicodeMap(const std::vector<std::string>& chars) {
  std::string entries;
  for (const std::string& c : chars) entries += c + "\n";
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Test def /CMapType 2 def\n"
         "1 begincodespacerange <00> <FF> endcodespacerange\n" +
         std::to_string(chars.size()) + " beginbfchar\n" + entries +
         "endbfchar\n"
         "1 beginbfrange <20> <7E> <0020> endbfrange\n"
         "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// A file of one Letter page for each of `contents` (its content stream), whose resources name F1:
// Helvetica with `to_unicode` as its ToUnicode map.
inline std::string HelveticaPages(const std::string& to_unicode, const std::vector<std::string>& contents) {
  mira::testkit::PdfBuilder b;
  const int cmap = b.AddStream("", to_unicode);
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(cmap) +
                         " 0 R >>");
  const int pages = b.Reserve();
  std::string kids;
  for (const std::string& content : contents) {
    const int c = b.AddStream("", content);
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                           std::to_string(c) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
    kids += std::to_string(page) + " 0 R ";
  }
  b.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.Build(catalog);
}

// Every match a find-next search delivers (at most `most`), resuming it after each; a failure the
// client reports is thrown.
template <class Searcher, class Client>
auto EveryMatch(Searcher& searcher, Client& client, size_t most = SIZE_MAX) {
  std::vector<std::decay_t<decltype(*client.result)>> out;
  searcher.StartOrResume();
  for (size_t n = 0; n < most; ++n) {
    while (!client.done.load()) client.event.Wait();
    if (client.failed) throw client.error.AsError();
    if (!client.result) break;
    out.push_back(*client.result);
    client.Reset();
    searcher.StartOrResume();
  }
  return out;
}

// Whether a corpus file's text is drawn by annotations (form fields, free text, stamps) rather than
// by its pages.
inline bool HasAnnotationText(const mira::testkit::CorpusFile& f) {
  const auto& a = f.facts.value("annotation_subtypes", nlohmann::json::object());
  return a.is_object() && (a.contains("Widget") || a.contains("FreeText") || a.contains("Stamp"));
}

// pdftotext's UTF-8 text of the first page (with `raw`, in the content's order) of each of `files`
// whose pages draw text of their own, opened with the manifest's password, by the file's name;
// those pdftotext does not read are left out.
inline std::map<std::string, std::string> PdftotextFirstPages(const std::vector<const mira::testkit::CorpusFile*>& files,
                                                              bool raw) {
  std::map<std::string, std::string> reference;
  for (const mira::testkit::CorpusFile* file : files) {
    const mira::testkit::CorpusFile& f = *file;
    if (HasAnnotationText(f) || !f.facts.value("fonts", 0)) continue;
    std::vector<std::string> argv{"pdftotext"};
    if (raw) argv.push_back("-raw");
    argv.insert(argv.end(), {"-enc", "UTF-8", "-f", "1", "-l", "1"});
    if (!f.password().empty()) argv.insert(argv.end(), {"-upw", f.password()});
    argv.insert(argv.end(), {f.path.string(), "-"});
    const auto r = mira::testkit::RunProcess(argv, 60);
    if (r.exit_code == 0) reference[f.rel] = r.out;
  }
  return reference;
}

struct TextDocument {
  // None yet: Open gives it a corpus file.
  TextDocument() = default;
  explicit TextDocument(std::shared_ptr<store::Store> s) { Use(std::move(s)); }
  // The bytes of a file, read from memory.
  explicit TextDocument(const std::string& pdf)
      : TextDocument(std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)))) {}
  TextDocument(const TextDocument&) = delete;
  TextDocument& operator=(const TextDocument&) = delete;

  // The corpus file with its password; false when it does not open or has no pages.
  bool Open(const mira::testkit::CorpusFile& f) {
    auto opened = store::testing::OpenCorpusStore(f);
    if (!opened) return false;
    Use(std::move(opened));
    try {
      pages = document::GetPageCount(*store);
    } catch (const velloria::error&) {
      return false;
    }
    return pages > 0;
  }

  // The corpus file with its password, for a sweep over its pages: the number it reads
  // (store::testing::SweptPageCount), or -1 when the file does not open or its page tree does not
  // read.
  int32_t OpenForSweep(const mira::testkit::CorpusFile& f) {
    auto opened = store::testing::OpenCorpusStore(f);
    const int32_t count = opened ? store::testing::SweptPageCount(*opened) : -1;
    if (count < 0) return -1;
    Use(std::move(opened));
    pages = count;
    return count;
  }

  ThreadLocalStoreScope scope;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<render::DocumentCaches> caches;
  PageStructureCache structures;
  TextExtractionSettings settings;
  int32_t pages = 0;  // counted by Open and OpenForSweep (and by the tests that need it)

 private:
  void Use(std::shared_ptr<store::Store> s) {
    store = std::move(s);
    caches = std::make_unique<render::DocumentCaches>(*store);
    settings.caches = caches.get();
    settings.structures = &structures;
  }
};

// Calls `visit(f, doc, i)` for the pages a sweep reads of each file of `sweep` that opens for it
// (see OpenForSweep), `doc` the file opened: the first page, and the next ones while `budget` from
// the first lasts. Stops at the test's first fatal failure. Returns how many files opened.
template <class Visit>
int SweepPages(const std::vector<const mira::testkit::CorpusFile*>& sweep, std::chrono::milliseconds budget,
               Visit visit) {
  int files = 0;
  for (const mira::testkit::CorpusFile* f : sweep) {
    TextDocument doc;
    const int32_t count = doc.OpenForSweep(*f);
    if (count < 0) continue;
    ++files;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < count && (i == 0 || std::chrono::steady_clock::now() - start < budget); ++i) {
      visit(*f, doc, i);
      if (::testing::Test::HasFatalFailure()) return files;
    }
  }
  return files;
}

}  // namespace velloria::pdf::textextract::testing
