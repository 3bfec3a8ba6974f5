// Arbitrary old appearance bytes and selection strings through the list box layout of a fixed
// form: the row geometry parsed from the old content, then a whole appearance generated from it.
// Input: the selection string, a NUL byte, then the old appearance content.
#include "vellodoc/EngineEntry.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFListBoxLayout.h"
#include "vellodoc/PDFProvider.h"
#include "velloria/objectstore/Store.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Object 4 is both field and widget: a choice field whose /Ff 2097152 is bit 22, multiple
// selection, with the combo bit clear, which makes it a list box. Its font size 0 asks for
// automatic sizing, and twelve options share a box 62 units high, about 5 units each if all were
// shown. The third option has export value c and display text C.
const char kForm[] =
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /Font << /Helv << /Type /Font "
    "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >> >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >> endobj\n"
    "4 0 obj << /FT /Ch /T (a) /Subtype /Widget /Rect [0 0 100 62] /DA (/Helv 0 Tf 0 g) /Ff 2097152 "
    "/Opt [(a) (b) [(c) (C)] (d) (e) (f) (g) (h) (i) (j) (k) (l)] /AP << /N 5 0 R >> >> endobj\n"
    "5 0 obj << /Length 3 >> stream\n0 g\nendstream endobj\n"
    "trailer << /Root 1 0 R /Size 6 >>\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Splits at the first NUL; later ones stay in the content. The bytes "a", NUL, "0 g" give
  // selection "a" and content "0 g", and input without a NUL is all content with an empty
  // selection.
  const size_t nul = input.find('\0');
  const std::string selection = nul == std::string::npos ? std::string() : input.substr(0, nul);
  const std::string content = nul == std::string::npos ? input : input.substr(nul + 1);
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL(kForm));
  void* context = vellodoc::createEngineContext();
  auto* pdf = static_cast<vellodoc::PDFDocument*>(document);
  try {
    vellodoc::EngineEntry entry;
    if (pdf->store()) {
      // Object 4, generation 0 is the field in kForm, so renumbering the form means changing this
      // too.
      const auto object = pdf->store()->ResolveReference({4, 0});
      auto field = vellodoc::PDFField::create(pdf, static_cast<vellodoc::PDFFieldManager*>(pdf->getFieldManager()), 0,
                                              object);
      // Has to come before the layout reads the existing appearance, which would otherwise be the
      // form's own "0 g" stream.
      field->setBinaryStreamProperty(zq::String("AP /N"), std::vector<uint8_t>(content.begin(), content.end()));
      const zq::String chosen(selection.data(), selection.size());
      {
        // The block ends this layout's life before generateAppearance works on the same field.
        vellodoc::PDFListBoxLayout layout(field, chosen);
        layout.readExistingAppearance();
        (void)layout.prepareFont();
        (void)layout.parseRowGeometry();
        (void)layout.findExistingFontSize();
      }
      (void)field->generateAppearance(chosen, nullptr);
    }
  } catch (...) {
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
