// mira info: what a PDF file is made of (pages, version, cross-reference form, linearization,
// encryption).
#include "Command.h"
#include "DocumentSecurity.h"
#include "OpenDocument.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/HintTables.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/XRefSection.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/Error.h"
#include "vellodoc/HeadlessHost.h"
#include "zq/FileOperations.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace mira {
namespace {

using velloria::pdf::store::Store;

// "table", "stream", "hybrid" (a table whose trailer names an /XRefStm stream) or "repaired".
std::string XRefForm(Store& store) {
  if (store.repaired()) return "repaired";
  auto section = store.GetXRefSection(store.newest_section_offset(), false);
  if (section->IsStreamSection()) return "stream";
  auto* table = dynamic_cast<velloria::pdf::store::XRefNormalSection*>(section.get());
  return table && table->xref_stm() != -1 ? "hybrid" : "table";
}

// "page size: W x H pt": the first page's box as it is shown (media box clipped by the crop box,
// before /Rotate) in points, /UserUnit applied. Left out when the page cannot be read.
void PrintFirstPageSize(velloria::pdf::store::Store& store, int32_t pages) {
  if (pages < 1) return;
  float box[4];
  int32_t rotation = 0;
  float unit = 1.0f;
  try {
    velloria::pdf::store::Dictionary page = velloria::pdf::document::GetPageDictionary(store, 0);
    velloria::pdf::render::GetPageBox(page, box, rotation);
    unit = velloria::pdf::render::PageUserUnit(page);
  } catch (const velloria::error&) {
    return;
  }
  std::printf("page size: %g x %g pt\n", static_cast<double>((box[2] - box[0]) * unit),
              static_cast<double>((box[3] - box[1]) * unit));
}

// The document's properties as the document layer answers them: stored title, author and creation
// date (left out when absent), the kind of form, the size of the scripts run at open and whether
// field appearances must be made again.
void PrintPropertyLines(zqdoc::Document& document) {
  static constexpr struct {
    const char* label;
    const char* element;
  } kText[] = {{"title", "DC.title"}, {"author", "DC.creator"}, {"created", "DC.date"}};
  for (const auto& line : kText) {
    const zq::String value = document.getMetadata(zq::String(line.element), 0, nullptr);
    if (value.isNull()) continue;
    // One line each: control characters of the stored text print as spaces.
    std::string text(value.view());
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    std::printf("%s: %s\n", line.label, text.c_str());
  }
  bool dynamic = false;
  const bool xfa = document.isXFAForm(&dynamic);
  std::printf("form: %s\n", xfa ? (dynamic ? "dynamic xfa" : "xfa") : document.hasAcroFormFields() ? "acroform" : "none");
  std::printf("scripts: %zu\n", document.getDocOpenJS().length());
  std::printf("need appearances: %s\n", document.needAppearances() ? "yes" : "no");
}

// The permission lines, asked of the document layer as a reader asks them: the file opened through
// the headless host (the password, when given, answering its request). Left out when the document
// layer cannot open the file.
void PrintPermissionLines(const std::string& path, const std::optional<std::string>& password) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return;
  vellodoc::HeadlessClient client(password);
  zqdoc::Document* document = client.createDocument();
  if (!document) return;
  client.open(*document, std::string(zqio::pathToFileURL(absolute.string()).view()));
  if (client.end() == vellodoc::HeadlessClient::End::kReady) {
    static constexpr struct {
      const char* label;
      int object;
      int operation;
    } kLines[] = {{"print", 0, 5},  {"print high quality", 0, 4}, {"copy", 0, 3},
                  {"modify", 0, 2}, {"annotate", 1, 0},           {"fill forms", 2, 6}};
    for (const auto& line : kLines) {
      const bool allowed = document->getPermission(line.object, line.operation, 0) == zqdoc::kPermissionGranted;
      std::printf("%s: %s\n", line.label, allowed ? "allowed" : "not allowed");
    }
    PrintPropertyLines(*document);
  }
  document->release();
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({}), {});
  if (!args.ok()) return UsageError("info", args.error());
  if (args.positional().size() != 1) return UsageError("info", "expected one FILE");
  const std::string& path = args.positional()[0];
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("info", password_error);

  EngineScope engine;
  OpenedDocument doc = OpenDocument(path);
  if (!doc.store) return Fail("info", doc.exit_code, doc.message);
  if (int rc = UnlockDocument(*doc.store, "info", path, password); rc != kExitOk) return rc;

  int32_t code = velloria::kVellorRuntimeCorruptDataErr;  // a count that is no count
  const int32_t pages = CountPagesRepairingIfNeeded(doc, path, "info", password, code);
  if (pages == kUnlockFailed) return kExitFailed;
  const bool encrypted = IsEncrypted(*doc.store);
  if (pages < 0) {
    return Fail("info", kExitFailed, path + ": " + DescribeEngineError(code));
  }

  std::printf("pages: %d\n", pages);
  PrintFirstPageSize(*doc.store, pages);
  // The version the header declares (a later catalog /Version is not reported).
  std::printf("version: %s\n", doc.store->header_version().c_str());
  std::printf("xref: %s\n", XRefForm(*doc.store).c_str());
  std::printf("linearized: %s\n", doc.store->linearized() ? "yes" : "no");
  if (doc.store->linearized()) {
    // The page count the hint tables describe, when they can be decoded.
    bool hints = false;
    try {
      hints = doc.store->HintTablesAvailable();
    } catch (const velloria::error&) {
    }
    if (hints)
      std::printf("hint pages: %zu\n", doc.store->hint_tables()->objects_per_page.size());
    else
      std::printf("hint tables: unavailable\n");
  }
  std::printf("encrypted: %s\n", encrypted ? "yes" : "no");
  if (encrypted) PrintSecurityLines(*doc.store);
  PrintPermissionLines(path, password);
  return kExitOk;
}

CommandRegistrar reg({"info", "print facts about a PDF file (pages, version, xref form, encryption)",
                      "mira info [--password PW|--password-file F] FILE", Run});

}  // namespace
}  // namespace mira
