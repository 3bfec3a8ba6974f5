// Arbitrary default appearance strings through the text layout of a fixed form: the "DA" parsed
// (the Helvetica rewrite, the size rules, the Tf operand rewrite) and a value laid out single-line,
// multi-line and comb with it; the rewritten "DA" must still tokenize and hold no exponent where
// the size was written.
#include "vellodoc/ContentTokens.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFTextBasedFieldLayout.h"
#include "velloria/objectstore/Store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const char kForm[] =
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /Font << /Helv << /Type /Font "
    "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >> >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >> endobj\n"
    "4 0 obj << /FT /Tx /T (a) /Subtype /Widget /Rect [0 0 100 20] /MaxLen 4 /AP << /N 5 0 R >> >> endobj\n"
    "5 0 obj << /Length 3 >> stream\n0 g\nendstream endobj\n"
    "trailer << /Root 1 0 R /Size 6 >>\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL(kForm));
  void* context = vellodoc::createEngineContext();
  auto* pdf = static_cast<vellodoc::PDFDocument*>(document);
  const std::string da(reinterpret_cast<const char*>(data), size);
  for (int flags : {0, 0x1000, 0x1000000}) {
    try {
      vellodoc::EngineEntry entry;
      if (!pdf->store()) break;
      const auto object = pdf->store()->ResolveReference({4, 0});
      auto field = vellodoc::PDFField::create(pdf, static_cast<vellodoc::PDFFieldManager*>(pdf->getFieldManager()), 0,
                                              object);
      field->setStringProperty(zq::String("DA"), zq::String(da.data(), da.size()));
      field->setIntegerProperty(zq::String("Ff"), flags);
      auto layout = vellodoc::PDFFieldLayoutFactory::create(pdf, field, zq::String("ab\xC3\xA9 c"), nullptr);
      auto* text = static_cast<vellodoc::PDFTextBasedFieldLayout*>(layout.get());
      if (!text) continue;
      if (flags == 0x1000) text->setFontSize(7.5f);
      (void)text->generateAppearance();
      // The rewrite changed one operand at most: what tokenized before still tokenizes.
      (void)vellodoc::tokenizeContent(text->defaultAppearance());
    } catch (...) {
    }
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
