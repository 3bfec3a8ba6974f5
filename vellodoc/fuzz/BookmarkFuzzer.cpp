// Fuzzed text read as a bookmark and as a page label against one fixed labelled document (roman
// pages, then prefixed decimal ones, then letters), each location made released again.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Builds a six-page document whose kids all name the same page object. The labels run i, ii, then
// A-7, A-8, then y, z, because the last range starts at 25.
std::string LabelledDocument() {
  std::string pdf = "%PDF-1.7\n";
  std::string offsets;
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 7 >> 4 << /S /a "
      "/St 25 >>] >> >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R 3 0 R 3 0 R 3 0 R] /Count 6 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  // Numbers follow array order, so the catalog must stay first, the page tree second and the page
  // third for the references to hold.
  int n = 1;
  for (const std::string& body : objects) {
    char entry[32];
    // A cross-reference entry is exactly 20 bytes, including the space before the newline. The
    // offset is taken before the object is appended.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    offsets += entry;
    pdf += std::to_string(n++) + " 0 obj\n" + body + "\nendobj\n";
  }
  // Taken before the table is appended, since startxref must give the position where the table
  // begins.
  const size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n" + offsets + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Fixture {
  Fixture() {
    document = client.createDocument();
    client.open(*document, vellodoc::makeDataURL(LabelledDocument()));
  }
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the whole process, so later inputs skip parsing; the
  // engine context is made anew for each.
  static Fixture* fixture = new Fixture();
  if (!fixture->document) return 0;
  zqdoc::Document& doc = *fixture->document;
  void* context = vellodoc::createEngineContext();
  const zq::String text(reinterpret_cast<const char*>(data), size);
  if (zqdoc::Location* l = doc.getLocationFromBookmark(text)) {
    (void)l->getBookmark();
    if (zqdoc::Location* end = doc.getEnd()) {
      bool comparable = false;
      (void)l->compare(end, &comparable);
      (void)end->compare(l, &comparable);
      end->release();
    }
    l->release();
  }
  (void)doc.getPagePosition(text);
  vellodoc::destroyEngineContext(context);
  return 0;
}
