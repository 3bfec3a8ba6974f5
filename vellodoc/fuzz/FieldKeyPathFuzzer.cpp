// Arbitrary key-path bytes read and written through the field object of a fixed form: every typed
// read with and without inheritance, the stream reads, and each kind of write. The form is the
// file named by $MIRA_FUZZ_FORM when set (a corpus form, say), else a small built-in one.
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldWalk.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFProvider.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The entries are spread over three levels so that inheritance has something to climb: /V and /AP
// sit on the widget, /FT, /Ff and /MK on its parent, /DA and /Q on the form dictionary. There is
// no cross-reference table, so the objects have to be found by scanning.
const char kForm[] =
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) /Q 1 >> >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >> endobj\n"
    "4 0 obj << /FT /Tx /T (a) /Kids [5 0 R] /Ff 4096 /MK << /R 90 >> >> endobj\n"
    "5 0 obj << /Parent 4 0 R /Subtype /Widget /Rect [0 0 10 10] /V (v) /AP << /N 6 0 R /D << /On 6 0 R >> >> >> "
    "endobj\n"
    "6 0 obj << /Length 3 >> stream\n0 g\nendstream endobj\n"
    "trailer << /Root 1 0 R /Size 7 >>\n";

std::string FormBytes() {
  if (const char* path = std::getenv("MIRA_FUZZ_FORM")) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened falls through to the built-in form.
    if (in) return std::string(std::istreambuf_iterator<char>(in), {});
  }
  return kForm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The form's bytes are loaded once, but each input opens a fresh document from them, because the
  // writes below change it.
  static const std::string form = FormBytes();
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL(form));
  void* context = vellodoc::createEngineContext();
  auto& pdf = *static_cast<vellodoc::PDFDocument*>(document);
  std::vector<std::shared_ptr<vellodoc::PDFField>> fields;
  // A throw during the walk keeps the fields gathered so far, and the run goes on with those.
  try {
    vellodoc::walkFormFields(pdf, [&](vellodoc::PDFField& f, int) {
      // The shared pointer keeps a field alive after the walk has moved on; four fields are enough
      // to limit the work per input.
      if (fields.size() < 4) fields.push_back(f.shared_from_this());
    });
  } catch (...) {
  }
  // The input: a key, then after a NUL a second key (the source of a reference write).
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The bytes "ab", NUL, "cd" give key "ab" and source "cd". Without a NUL, find() returns npos,
  // the min() below takes the whole input as the key, and the source is empty.
  const size_t nul = bytes.find('\0');
  const zq::String key(bytes.data(), std::min(nul, bytes.size()));
  const zq::String source(nul == std::string::npos ? "" : bytes.substr(nul + 1));
  // Reads come before writes within one field, so the first field is read as the file has it.
  // Later ones may already show changes made through an earlier field.
  for (const auto& field : fields) {
    for (bool inherit : {false, true}) {
      (void)field->getPropertyType(key, inherit);
      (void)field->getIntegerProperty(key, 0, inherit);
      (void)field->getRealProperty(key, 0, inherit);
      (void)field->getNumberProperty(key, 0, inherit);
      (void)field->getStringProperty(key, inherit);
      (void)field->getNameProperty(key, inherit);
      (void)field->getBooleanProperty(key, false, inherit);
      (void)field->getPropertyCount(key, inherit);
      (void)field->getPropertyKey(key, 0, inherit);
      (void)field->getArrayLength(key, inherit);
      (void)field->getReferenceProperty(key, inherit);
      std::vector<uint8_t> out;
      (void)field->getCharacterStreamProperty(key, out, inherit);
      (void)field->getBinaryStreamProperty(key, out, inherit);
    }
    (void)field->setIntegerProperty(key, 7);
    (void)field->setRealProperty(key, 1.5f);
    (void)field->setStringProperty(key, zq::String("t\xC3\xA9"));
    (void)field->setNameProperty(key, zq::String("N"));
    (void)field->setReferenceProperty(key, source, true);
    (void)field->setBinaryStreamProperty(key, {'q'});
    (void)field->createDictionaryProperty(key);
    (void)field->createArrayProperty(key);
    (void)field->createStreamDictionaryProperty(key);
    (void)field->deleteProperty(key);
    // Exceptions are caught for these calls alone; one that escapes from the reads and writes
    // above ends the run as a failure. These calls come after the writes and the delete, so they
    // meet the field as those left it.
    try {
      (void)field->getFieldType();
      (void)field->hasValue();
      (void)field->ensureDictionaryProperty(key, true, false);
    } catch (...) {
    }
  }
  // The references kept past the walk are dropped while the engine context and the document still
  // exist.
  fields.clear();
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
