// Arbitrary bytes as free text and as appearance or /DA text: split into encoded runs (every run
// holds code points and a known encoding, and its bytes never come from an undecodable input),
// laid out, and parsed for font, size, colour and insets by a free text of a fixed document.
#include "vellodoc/AppearanceFonts.h"
#include "vellodoc/AppearanceTextLines.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FreeTextLayout.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "vellodoc/PDFProvider.h"
#include "zq/Dict.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kDocument[] =
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >> endobj\n"
    "4 0 obj << /Type /Annot /Subtype /FreeText /Rect [10 10 190 100] /DA (/Helv 12 Tf 0 g) >> endobj\n"
    "trailer << /Root 1 0 R /Size 5 >>\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL(kDocument));
  void* context = vellodoc::createEngineContext();
  try {
    vellodoc::EngineEntry entry;
    std::vector<vellodoc::EncodedTextRun> runs;
    vellodoc::appendEncodedText(text, runs);
    for (const vellodoc::EncodedTextRun& run : runs) {
      if (run.codes.empty()) std::abort();
      std::string bytes;
      const bool written = vellodoc::encodeRun(run, bytes);
      if (run.encoding == vellodoc::kUnknownEncoding && written) std::abort();
      for (const uint32_t c : run.codes)
        if (c == vellodoc::kUndecodable && written) std::abort();
    }
    (void)vellodoc::layoutFreeText(text, 100, 12);
    auto* pdf = static_cast<vellodoc::PDFDocument*>(document);
    if (pdf->commentManager()) {
      pdf->commentManager()->populatePDFCommentListFromDocument(0);
      const auto comments = pdf->commentManager()->commentsOfPage(0);
      if (!comments.empty())
        if (auto* freeText = dynamic_cast<vellodoc::PDFFreeTextComment*>(comments[0].get())) {
          vqt::Dict properties(16);
          (void)freeText->parseAppearanceText(text, properties);
        }
    }
  } catch (...) {
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
