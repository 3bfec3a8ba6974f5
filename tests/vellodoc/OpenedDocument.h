// Documents of the document layer's tests opened through the headless host: a file as it lies (a
// corpus file, with its password), or bytes written to a scratch file first (so that error texts
// carry a short URL); and the field of an object of one.
#pragma once

#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"

#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "velloria/objectstore/Store.h"
#include "zq/FileOperations.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellodoc::testing {

inline std::string FileURL(const std::filesystem::path& file) {
  return std::string(zqio::pathToFileURL(file.string()).view());
}

// The file opened; the document is released at the end, after what a derived fixture holds.
struct OpenedFile {
  explicit OpenedFile(const std::filesystem::path& file, std::optional<std::string> password = std::nullopt)
      : client(std::move(password)) {
    doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, FileURL(file));
  }
  // A corpus file with the manifest's password ("" for none).
  OpenedFile(const std::filesystem::path& file, const std::string& password)
      : OpenedFile(file, password.empty() ? std::nullopt : std::optional<std::string>(password)) {}
  ~OpenedFile() {
    if (doc) doc->release();
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  bool ready() const { return client.end() == HeadlessClient::End::kReady; }
  PDFFieldManager* fieldManager() const { return static_cast<PDFFieldManager*>(doc->getFieldManager()); }

  HeadlessClient client;
  PDFDocument* doc = nullptr;
};

// A corpus file with text to find: neither encrypted nor broken, and with fonts.
inline bool HasText(const mira::testkit::CorpusFile& f) {
  auto fact = [&](const char* key) { return f.facts.contains(key) && f.facts[key].is_boolean() && f.facts[key].get<bool>(); };
  const bool fonts = f.facts.contains("fonts") && f.facts["fonts"].is_number_integer() && f.facts["fonts"].get<int>() > 0;
  return !fact("encrypted") && !fact("broken") && fonts;
}

// A corpus file opened with the manifest's password; every call of a test runs inside an engine
// context, as a reader's do.
struct CorpusDocument : OpenedFile {
  explicit CorpusDocument(const mira::testkit::CorpusFile& f) : OpenedFile(f.path, f.password()) {
    context = createEngineContext();
  }
  ~CorpusDocument() { destroyEngineContext(context); }
  CorpusDocument(const CorpusDocument&) = delete;
  CorpusDocument& operator=(const CorpusDocument&) = delete;
  void* context = nullptr;
};

// A corpus document with a renderer once it opened (none when it did not).
struct RenderedCorpusDocument : CorpusDocument {
  explicit RenderedCorpusDocument(const mira::testkit::CorpusFile& f) : CorpusDocument(f) {
    if (ready()) renderer = static_cast<PDFRenderer*>(doc->createRenderer(&rendererClient));
  }
  ~RenderedCorpusDocument() {
    if (renderer) renderer->release();
  }
  RenderedCorpusDocument(const RenderedCorpusDocument&) = delete;
  RenderedCorpusDocument& operator=(const RenderedCorpusDocument&) = delete;
  HeadlessRendererClient rendererClient;
  PDFRenderer* renderer = nullptr;
};

// The bytes written to `name` in a scratch folder of their own, then opened.
struct OpenedBytes {
  explicit OpenedBytes(const std::string& bytes, const char* name = "t.pdf",
                       std::optional<std::string> password = std::nullopt)
      : file(dir.path / name), client(std::move(password)) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, FileURL(file));
  }
  ~OpenedBytes() {
    if (doc) doc->release();
  }
  OpenedBytes(const OpenedBytes&) = delete;
  OpenedBytes& operator=(const OpenedBytes&) = delete;
  PDFFieldManager* fieldManager() const { return static_cast<PDFFieldManager*>(doc->getFieldManager()); }
  velloria::pdf::store::Store& store() const { return *doc->store(); }
  // The reports in the document's error list that name `piece`.
  size_t listedNaming(const std::string& piece) const {
    size_t n = 0;
    zq::ErrorList* list = doc->getErrorList();
    for (unsigned i = 0; i < list->getCount(); ++i) n += std::string(list->getItem(i).view()).find(piece) != std::string::npos;
    list->release();
    return n;
  }
  // The reports that name `piece`, to the host and in the document's error list.
  size_t reportsNaming(const std::string& piece) const {
    size_t n = listedNaming(piece);
    for (const std::string& e : client.errors()) n += e.find(piece) != std::string::npos;
    return n;
  }

  mira::testkit::ScratchDir dir{"vellodoc-"};
  std::filesystem::path file;
  HeadlessClient client;
  PDFDocument* doc = nullptr;
};

// The field of object `number` (a field or a widget) of the document, on `page` (-1: unknown), as
// the field manager makes one.
inline std::shared_ptr<PDFField> FieldOfObject(PDFDocument* doc, int number, int page = 0) {
  EngineEntry entry;
  const auto object = doc->store()->ResolveReference({number, 0});
  return PDFField::create(doc, static_cast<PDFFieldManager*>(doc->getFieldManager()), page, object);
}

// A form written to "form.pdf" and opened, whose tests look at one widget (object 6 unless named).
struct OpenedWidget : OpenedBytes {
  explicit OpenedWidget(const std::string& bytes, int number = 6) : OpenedBytes(bytes, "form.pdf"), number(number) {}
  // The widget's field, made anew and held until the next call or the end.
  std::shared_ptr<PDFField> widget() {
    field = FieldOfObject(doc, number);
    return field;
  }
  // The decoded stream at the widget's key path.
  std::string stream(const zq::String& path) {
    std::vector<uint8_t> bytes;
    widget()->getBinaryStreamProperty(path, bytes, false);
    return std::string(bytes.begin(), bytes.end());
  }
  // The decoded normal appearance.
  std::string appearance() { return stream(combineKeys({"AP", "N"})); }

  int number;
  std::shared_ptr<PDFField> field;
};

}  // namespace vellodoc::testing
