// mira links: the links of every page (or of one with --page N), in /Annots order:
// "page N: [X0 Y0 X1 Y1] -> page M DEST" for links to a page, with DEST the destination's form
// ("XYZ left top zoom", "Fit", "FitH top", ...; "null" for a parameter not given), and
// "page N: [X0 Y0 X1 Y1] -> URI TEXT" for URI links with their resolved text. Nothing is opened.
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLinks.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace mira {

std::string FormatPoints(double v);
std::string LinkTargetText(const vellodoc::PDFDest& d);

namespace {

std::string Param(float v) { return v < -32767.0f ? "null" : FormatPoints(v); }

// The parts joined by single spaces.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::string DestinationText(const vellodoc::PDFDest& d) {
  using D = vellodoc::PDFDest;
  switch (d.type) {
    case D::kXYZ:
      return Join({"XYZ", D::givesLeft(d.given) ? Param(d.left) : "null", D::givesTop(d.given) ? Param(d.top) : "null",
                   D::givesZoom(d.given) ? Param(d.zoom) : "null"});
    case D::kFit: return "Fit";
    case D::kFitB: return "FitB";
    case D::kFitH: return Join({"FitH", Param(d.top)});
    case D::kFitBH: return Join({"FitBH", Param(d.top)});
    case D::kFitV: return Join({"FitV", Param(d.left)});
    case D::kFitBV: return Join({"FitBV", Param(d.left)});
    case D::kFitR: return Join({"FitR", Param(d.left), Param(d.bottom), Param(d.right), Param(d.top)});
    default: return "";
  }
}

// The URI text as one line: control bytes printed as spaces.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

}  // namespace

std::string LinkTargetText(const vellodoc::PDFDest& d) {
  if (d.type == vellodoc::PDFDest::kURI) return "URI " + OneLine(d.text);
  return Join({"page", std::to_string(static_cast<long long>(d.page) + 1), DestinationText(d)});
}

namespace {

void PrintPage(vellodoc::PDFRenderer& renderer, velloria::pdf::store::Store& store, int32_t page) {
  vellodoc::PDFPageLinkIterator links(&renderer, velloria::pdf::document::GetPageDictionary(store, page));
  for (; links.destination(); links.next()) {
    const vellodoc::PDFDest& d = *links.destination();
    std::string rect;
    try {
      const velloria::pdf::store::Object r = links.annotation()->Get("Rect").Resolved();
      if (r.IsArray()) {
        const velloria::pdf::store::Rect box = velloria::pdf::store::GetRectangle(r.AsArray());
        rect = Join({FormatPoints(box.x0), FormatPoints(box.y0), FormatPoints(box.x1), FormatPoints(box.y1)});
      }
    } catch (const velloria::error&) {
      // A malformed /Rect leaves the placeholder.
    }
    if (rect.empty()) rect = "? ? ? ?";
    std::string line = "page ";
    line += std::to_string(page + 1);
    line += ": [";
    line += rect;
    line += "] -> ";
    line += LinkTargetText(d);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page"}), {});
  if (!args.ok()) return UsageError("links", args.error());
  if (args.positional().size() != 1) return UsageError("links", "expected one FILE");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("links", password_error);
  const std::string& path = args.positional()[0];

  LayerDocument doc("links", path, password);
  if (!doc.ok()) return doc.exit_code();
  const auto count = static_cast<int32_t>(doc.document().getPageCount());
  int32_t first = 0, last = count - 1;
  if (const std::optional<std::string> page = args.value("--page")) {
    char* end = nullptr;
    const long n = std::strtol(page->c_str(), &end, 10);
    if (page->empty() || *end != '\0' || n < 1 || n > count) return UsageError("links", "--page is not a page of the document");
    first = last = static_cast<int32_t>(n - 1);
  }
  auto& document = static_cast<vellodoc::PDFDocument&>(doc.document());
  vellodoc::HeadlessRendererClient client;
  zqdoc::Renderer* made = document.createRenderer(&client);
  if (!made) return Fail("links", kExitFailed, path + ": no renderer for the document");
  auto& renderer = *static_cast<vellodoc::PDFRenderer*>(made);
  for (int32_t p = first; p <= last; ++p) {
    try {
      PrintPage(renderer, *document.store(), p);
    } catch (const velloria::error&) {
      std::fprintf(stderr, "mira links: page %d: the page cannot be read\n", p + 1);
    }
  }
  made->release();
  return kExitOk;
}

CommandRegistrar reg({"links", "print the links of every page (targets and URIs; nothing is opened)",
                      "mira links [--password PW|--password-file F] FILE [--page N]", Run});

}  // namespace
}  // namespace mira
