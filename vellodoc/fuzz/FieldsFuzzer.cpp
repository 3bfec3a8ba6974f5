// Fuzzed documents through the form field tree as `mira fields --raw` reads it: every dictionary
// walked, with its kind, partial name, inherited type, flags and value, and its normal appearance
// streams.
#include "vellodoc/FieldKeys.h"
#include "vellodoc/FieldWalk.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFProvider.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opens the bytes as a document and hands walkFormFields a callback that reads each field and
// drops the results. The engine context is created before the first property read and destroyed
// before the document is released; the outer catch lets that cleanup run after a throw from the
// walk too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  const zq::String normal = vellodoc::combineKeys({"AP", "N"});
  try {
    // The type lookup has a catch of its own: if it throws, the same field's properties are still
    // read, while a throw from one of those reads leaves the callback.
    vellodoc::walkFormFields(*static_cast<vellodoc::PDFDocument*>(document), [&](vellodoc::PDFField& field, int) {
      try {
        (void)field.getFieldType();
      } catch (...) {
      }
      (void)field.getStringProperty(zq::String("T"), false);
      (void)field.getNameProperty(zq::String("FT"), true);
      (void)field.getIntegerProperty(zq::String("Ff"), 0, true);
      (void)field.getStringProperty(zq::String("V"), true);
      std::vector<uint8_t> bytes;
      (void)field.getBinaryStreamProperty(normal, bytes, false);
      const int states = field.getPropertyCount(normal, false);
      // The file decides how many appearance states there are, so at most 16 are read: of 40
      // states, indexes 0 to 15.
      for (int i = 0; i < states && i < 16; ++i) {
        const zq::String state = field.getPropertyKey(normal, i, false);
        if (state.isNull()) continue;
        const std::string name(state.view());
        (void)field.getBinaryStreamProperty(vellodoc::combineKeys({"AP", "N", name.c_str()}), bytes, false);
      }
    });
  } catch (...) {
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
