// Fuzzed documents through the property operations a reader asks at open: metadata by element
// name, XFA (with its dynamic flag) and AcroForm detection, the Formhaven test, the opening
// scripts and NeedAppearances.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  for (const char* element : {"DC.title", "DC.creator", "DC.date"}) (void)document->getMetadata(element, 0, nullptr);
  bool dynamic = false;
  (void)document->isXFAForm(&dynamic);
  (void)document->hasAcroFormFields();
  (void)document->isFormhavenForm();
  (void)document->getDocOpenJS();
  (void)document->needAppearances();
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
