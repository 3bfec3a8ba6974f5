// mira pages: the geometry of every page from the renderer's page layout data, one line a page:
// "page N: W x H pts, rotate R, crop X0 Y0 X1 Y1" (W and H as displayed, after /Rotate). A page
// whose boxes cannot be read is told on the error stream; its line gives the letter page that the
// layout puts in its place.
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "OpenDocument.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace mira {

// A length in points with at most two decimals, trailing zeros dropped.
std::string FormatPoints(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s(text);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

namespace {

// The pages whose boxes cannot be read, each with what was wrong, in page order.
std::vector<std::pair<int32_t, int32_t>> UnreadablePages(zqdoc::Document& document, int32_t count) {
  std::vector<std::pair<int32_t, int32_t>> out;
  auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(&document);
  if (!pdf || !pdf->store()) return out;
  try {
    vellodoc::EngineEntry entry;
    namespace document = velloria::pdf::document;
    document::ForEachPage(*pdf->store(), count, [&](int32_t index, const velloria::pdf::store::Dictionary& page) {
      if (index < 0 || index >= count) return;
      try {
        (void)document::GetPageBoxes(page);
      } catch (const velloria::error& e) {
        if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
        out.emplace_back(index, e.code);
      }
    });
  } catch (const velloria::error&) {
    // A tree that cannot be walked gives the pages no one can tell apart: nothing more to say.
  }
  return out;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({}), {});
  if (!args.ok()) return UsageError("pages", args.error());
  if (args.positional().size() != 1) return UsageError("pages", "expected one FILE");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("pages", password_error);

  LayerDocument doc("pages", args.positional()[0], password);
  if (!doc.ok()) return doc.exit_code();
  const auto count = static_cast<int>(doc.document().getPageCount());
  if (count < 1) return kExitOk;
  vellodoc::HeadlessRendererClient client;
  zqdoc::Renderer* made = doc.document().createRenderer(&client);
  if (!made) return Fail("pages", kExitFailed, args.positional()[0] + ": no renderer for the document");
  auto* renderer = static_cast<vellodoc::PDFRenderer*>(made);
  const auto n = static_cast<size_t>(count);
  std::vector<double> widths(n), heights(n), x0s(n), y0s(n), x1s(n), y1s(n);
  std::vector<int> rotations(n);
  renderer->getAllPagesData(count, widths.data(), heights.data(), x0s.data(), y0s.data(), x1s.data(), y1s.data(),
                            rotations.data());
  made->release();
  for (const auto& [index, code] : UnreadablePages(doc.document(), count))
    std::fprintf(stderr, "mira pages: %s: page %d: the page's boxes cannot be read (%s); shown as a letter page\n",
                 args.positional()[0].c_str(), index + 1, DescribeEngineError(code).c_str());
  for (size_t i = 0; i < n; ++i) {
    const std::string line = "page " + std::to_string(i + 1) + ": " + FormatPoints(widths[i]) + " x " +
                             FormatPoints(heights[i]) + " pts, rotate " + std::to_string(rotations[i]) + ", crop " +
                             FormatPoints(x0s[i]) + " " + FormatPoints(y0s[i]) + " " + FormatPoints(x1s[i]) + " " +
                             FormatPoints(y1s[i]) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

CommandRegistrar reg({"pages", "print every page's displayed size, rotation and crop box",
                      "mira pages [--password PW|--password-file F] FILE", Run});

}  // namespace
}  // namespace mira
