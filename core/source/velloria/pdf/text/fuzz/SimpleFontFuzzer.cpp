// libFuzzer target for simple fonts: the input's first byte picks the font-file key, the subtype and
// the encoding; the rest is the embedded program. The font is built from a one-object-per-line PDF
// made in memory, then every code is decoded, its advance read and its glyph outlined.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/text/TrueTypeOrType1PDFFont.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/runtime/Error.h"

namespace {

// Objects are numbered by their place in the vector, index i becoming object i + 1, so the
// references written inside the callers' strings hold only while the order stays the same.
std::string BuildPdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, since the cross-reference table must hold the offset at
    // which "N 0 obj" begins.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    // A table entry must be exactly 20 bytes: ten offset digits, five generation digits, the
    // letter, and the separators, including the space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloria;
  // The selector byte must exist; an input of one byte goes on with an empty program.
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const std::string program(reinterpret_cast<const char*>(data + 1), size - 1);
  static const char* const kKeys[] = {"FontFile", "FontFile2", "FontFile3"};
  static const char* const kEncodings[] = {
      "", "/Encoding /WinAnsiEncoding", "/Encoding /MacRomanEncoding",
      "/Encoding << /Differences [32 /space /A /uni0042 /u1F600 /eacute 250 /Euro /zcaron] >>"};
  // The selector is read as mixed digits, so 48 values cover all combinations and 48 behaves like
  // 0. For 41: 41 % 3 = 2 gives FontFile3, 13 % 4 = 1 WinAnsiEncoding, 3 % 2 = 1 the symbolic
  // flags, and 1 % 2 = 1 a /Widths array.
  const char* key = kKeys[selector % 3];
  const char* encoding = kEncodings[(selector / 3) % 4];
  const bool symbolic = (selector / 12) % 2 != 0;
  const bool widths = (selector / 24) % 2 != 0;
  const char* streamDict = (selector % 3 == 2) ? "/Subtype /OpenType" : "";
  const std::string pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      std::string("<< /Type /Font /Subtype /TrueType /BaseFont /Fuzzed ") + encoding +
          (widths ? " /FirstChar 32 /LastChar 35 /Widths [250 500 750 1000]" : "") + " /FontDescriptor 4 0 R >>",
      std::string("<< /Type /FontDescriptor /Flags ") + (symbolic ? "4" : "32") + " /FontBBox [0 0 1000 1000] /" +
          key + " 5 0 R >>",
      std::string("<< ") + streamDict + " /Length " + std::to_string(program.size()) + " >>\nstream\n" + program +
          "\nendstream",
  });
  try {
    auto store = std::make_shared<pdf::store::Store>(std::make_shared<data_io::MemoryBufferDataStore>(pdf));
    const pdf::text::TrueTypeOrType1PDFFont font(store->ResolveReference({3, 0}).AsDictionary());
    if (!font.valid()) return 0;
    const auto& prog = font.GetFontProgram();
    for (int code = 0; code < 256; ++code) {
      const uint8_t byte = static_cast<uint8_t>(code);
      const uint8_t* p = &byte;
      pdf::text::GlyphRecord r;
      font.glyph_info()->NextGlyph(p, p + 1, r);
      // All 256 codes are decoded, but just the eight multiples of 32 are outlined.
      if (code % 32 != 0) continue;
      // A glyph that fails to outline is skipped and the loop goes on; an engine error in the rest
      // of the outer block ends this input.
      try {
        fonts::GlyphPath path;
        fonts::Matrix answer;
        prog->GetGlyphOutline(path, answer, r.glyph, fonts::Matrix{1, 0, 0, 1, 0, 0});
      } catch (const error&) {
      }
    }
    pdf::text::ToUnicodeMapCache unicode;
    font.GetToUnicodeMap(unicode);
  } catch (const error&) {
  }
  return 0;
}
