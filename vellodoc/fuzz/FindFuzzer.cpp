// Text search through the document: with a first byte below 128 the rest is a search pattern
// (invalid UTF-8 included) against one fixed two-page text document; otherwise the rest is a
// document searched for a fixed word. Both go through find-all, find-next both ways, the page text
// and the content iterator.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Object numbers come from the position in the array, starting at 1, and the bodies refer to each
// other by those numbers: the body at index 4 is object 5, the first page's /Contents. Inserting
// an object shifts the later ones, and the 8 in the xref header and in /Size counts the seven
// objects plus the free entry 0.
std::string TextDocument() {
  std::string pdf = "%PDF-1.7\n";
  std::string offsets;
  auto stream = [](const std::string& s) {
    return "<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream";
  };
  // The second page splits "jumps" between two strings of a TJ array. At 12 points the -200 widens
  // the gap by 200/1000 * 12 = 2.4 units, so a match on that word has to cross separately placed
  // text.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
      stream("BT /F1 12 Tf 72 700 Td (The quick brown fox, 42 times.) Tj 0 -14 Td (Caf\\351 na\\357ve co-op) Tj ET"),
      stream("BT /F1 12 Tf 72 700 Td [(jum) -200 (ps over) 30 (the lazy dog)] TJ ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  int n = 1;
  for (const std::string& body : objects) {
    char entry[32];
    // An xref entry must be exactly 20 bytes, hence the space before the newline. The header line
    // takes 9 bytes, so object 1 gets 0000000009.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    offsets += entry;
    pdf += std::to_string(n++) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 8\n0000000000 65535 f \n" + offsets + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Locations returned by the two find calls belong to this function, which releases each pair once
// its text is read.
void Exercise(zqdoc::Document& doc, const zq::String& pattern, uint32_t flags) {
  const int pages = static_cast<int>(doc.getPageCount());
  const int searched = pages < 4 ? pages : 4;
  zqdoc::LocationPairs pairs;
  doc.findText(0, searched, flags, pattern, &pairs);
  for (auto& [a, b] : pairs) {
    (void)doc.getText(a, b);
    a->release();
    b->release();
  }
  if (zqdoc::Location* start = doc.getBeginning()) {
    for (uint32_t direction : {0u, 2u}) {
      zqdoc::Location *a = nullptr, *b = nullptr;
      if (doc.findText(start, start, flags | 8u | direction, pattern, &a, &b)) {
        (void)doc.getText(b, a);
        a->release();
        b->release();
      }
    }
    if (zqdoc::ContentIterator* it = doc.getContentIterator(1, start)) {
      for (int i = 0; i < 64; ++i)
        if (it->next(static_cast<int>(flags & 31u)).isNull()) break;
      // Steps back from wherever the forward loop stopped: after 64 strings, or earlier if a null
      // one ended it.
      for (int i = 0; i < 64; ++i)
        if (it->previous(13).isNull()) break;
      it->release();
    }
    start->release();
  }
  for (int p = 0; p < searched; ++p) (void)doc.getPageText(p);
}

struct Fixture {
  Fixture() {
    document = client.createDocument();
    client.open(*document, vellodoc::makeDataURL(TextDocument()));
  }
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The top bit picks the mode and the flags come from lower bits of the same byte: 0x85 is 133,
  // so the rest is a document, searched with flags 5.
  const bool patternMode = data[0] < 128;
  const uint32_t flags = data[0] & 0x17u;
  if (patternMode) {
    // Built by the first pattern input and kept for the rest of the process, so the document is
    // opened once, but whatever state one search leaves in it is there for the next.
    static Fixture* fixture = new Fixture();
    if (!fixture->document) return 0;
    void* context = vellodoc::createEngineContext();
    Exercise(*fixture->document, zq::String(reinterpret_cast<const char*>(data + 1), size - 1), flags);
    vellodoc::destroyEngineContext(context);
    return 0;
  }
  vellodoc::HeadlessClient client;
  zqdoc::Document* doc = client.createDocument();
  if (!doc) return 0;
  client.open(*doc, vellodoc::makeDataURL(std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
  void* context = vellodoc::createEngineContext();
  Exercise(*doc, zq::String("the"), flags);
  vellodoc::destroyEngineContext(context);
  doc->release();
  return 0;
}
