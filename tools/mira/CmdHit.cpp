// mira hit: what lies under the page-space point (X, Y) of page N, as a reader's tap there finds
// it at the given zoom (links and comments are widened by 5 view points), one line each:
//
//   link: -> page M DEST      (or "link: -> URI TEXT"; DEST as `mira links` prints it)
//   bounds: X0 Y0 X1 Y1       (the link's /Rect, normalised)
//   comment: SUBTYPE          (the comment's /Subtype; text notes win over what lies above them)
//   field: X0 Y0 X1 Y1        (the widget's /Rect, normalised)
//   text: WORD                (the word under the point)
//
// or the single line "nothing". Nothing is opened or followed.
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFComment.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/Dict.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mira {

std::string FormatPoints(double v);
std::string LinkTargetText(const vellodoc::PDFDest& d);

namespace {

constexpr const char* kCommand = "hit";

// A finite decimal number, the whole text.
bool Number(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// The text of a location range as one line: control bytes printed as spaces.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string Box(double x0, double y0, double x1, double y1) {
  return FormatPoints(x0) + " " + FormatPoints(y0) + " " + FormatPoints(x1) + " " + FormatPoints(y1);
}

// The lines for the point; none when nothing lies under it.
std::vector<std::string> Probe(vellodoc::PDFDocument& document, vellodoc::PDFRenderer& renderer, int32_t page,
                               double x, double y, double zoom) {
  std::vector<std::string> lines;
  zq::DocPoint point;
  point.x = x;
  point.y = y;
  point.page = page;

  vqt::Dict link(4);
  if (const std::shared_ptr<vellodoc::PDFDest> d = renderer.hitTestForPDFLinks(point, zoom, link)) {
    lines.push_back("link: -> " + LinkTargetText(*d));
    const vqt::Dict bounds = vqt::Dict::cast(link.get(vqt::Value::fromInt(0)));
    if (!bounds.isNull()) {
      auto at = [&](int key) { return static_cast<double>(bounds.get(vqt::Value::fromInt(key)).toFloat()); };
      lines.push_back("bounds: " + Box(at(zqdoc::kPropLeft), at(zqdoc::kPropBottom), at(zqdoc::kPropRight),
                                       at(zqdoc::kPropTop)));
    }
  }

  vqt::Dict properties(8);
  if (zqdoc::Comment* comment = renderer.hitTestForComments(point, zoom, properties)) {
    std::string subtype = "?";
    if (auto* pdf = dynamic_cast<vellodoc::PDFComment*>(comment)) {
      try {
        vellodoc::EngineEntry entry;
        const velloria::pdf::store::Object s = pdf->dictionary().Get("Subtype").Resolved();
        if (s.IsName()) subtype = OneLine(std::string(s.NameValue()));
      } catch (...) {
        // A damaged subtype keeps the placeholder.
      }
    }
    lines.push_back("comment: " + subtype);
  }

  if (const std::shared_ptr<zqdoc::Field> field = renderer.hitTest(point, 5.0 / zoom, nullptr)) {
    const vellodoc::FieldBounds b = renderer.getFieldBounds(field);
    lines.push_back("field: " + Box(b.x0, b.y0, b.x1, b.y1));
  }

  // The word under the page-space point (flags 2: text only). The pair stays the renderer's.
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  const zq::DocPoint at{x, y, page};
  if (renderer.getWordBoundary(at, 2, &start, &end, 1, 1).success == 1 && start && end) {
    const zq::String word = document.getText(start, end);
    if (!word.isNull() && word.length() > 0) lines.push_back("text: " + OneLine(std::string(word.view())));
  }
  return lines;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page", "--zoom"}), {});
  if (!args.ok()) return UsageError(kCommand, args.error());
  if (args.positional().size() != 3) return UsageError(kCommand, "expected FILE X Y");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError(kCommand, password_error);
  double x = 0, y = 0, zoom = 1;
  if (!Number(args.positional()[1], x) || !Number(args.positional()[2], y))
    return UsageError(kCommand, "X and Y must be numbers");
  if (const auto z = args.value("--zoom"); z && (!Number(*z, zoom) || !(zoom > 0)))
    return UsageError(kCommand, "--zoom must be a positive number");
  const std::optional<std::string> pageText = args.value("--page");
  if (!pageText) return UsageError(kCommand, "--page N is required");
  const std::string& path = args.positional()[0];

  LayerDocument doc(kCommand, path, password);
  if (!doc.ok()) return doc.exit_code();
  const auto count = static_cast<long>(doc.document().getPageCount());
  long n = 0;
  if (!ParseLong(*pageText, 1, count, n)) return UsageError(kCommand, "--page is not a page of the document");
  auto& document = static_cast<vellodoc::PDFDocument&>(doc.document());
  vellodoc::HeadlessRendererClient client;
  zqdoc::Renderer* made = document.createRenderer(&client);
  if (!made) return Fail(kCommand, kExitFailed, path + ": no renderer for the document");
  auto& renderer = *static_cast<vellodoc::PDFRenderer*>(made);
  const std::vector<std::string> lines = Probe(document, renderer, static_cast<int32_t>(n - 1), x, y, zoom);
  made->release();
  if (lines.empty()) Print("nothing");
  for (const std::string& line : lines) Print(line);
  return kExitOk;
}

CommandRegistrar reg({kCommand, "print what lies under a point of a page (link, comment, field, word)",
                      "mira hit [--password PW|--password-file F] FILE --page N X Y [--zoom Z]\n"
                      "  (put -- before negative coordinates)",
                      Run});

}  // namespace
}  // namespace mira
