// mira flatten: turns the annotations of every page into page content (each drawn where viewers
// show it) and saves the result as an incremental update into OUT. Annotations that draw nothing
// stay. With --copy the flattening works on editable copies of the objects it changes, so the open
// document stays as it was and only OUT gets the flattened pages.
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "OutputFile.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FlattenPage.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/SecurityHandler.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace mira {
namespace {

// Changing page content and removing annotations both need their permission bits.
constexpr int32_t kModifyPermission = 8;
constexpr int32_t kAnnotatePermission = 32;

// Whether two paths name the same existing file.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"-o"}), {"--ink-only", "--copy"});
  if (!args.ok()) return UsageError("flatten", args.error());
  if (args.positional().size() != 1) return UsageError("flatten", "expected one FILE");
  const std::string& path = args.positional()[0];
  const auto output = args.value("-o");
  if (!output || output->empty()) return UsageError("flatten", "expected -o OUT");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("flatten", password_error);
  if (std::string why; !OutputMayBeReplaced(*output, false, why))
    return Fail("flatten", kExitFailed, why + "; " + path + " is unchanged");

  LayerDocument doc("flatten", path, password);
  if (!doc.ok()) return doc.exit_code();
  auto* document = dynamic_cast<vellodoc::PDFDocument*>(&doc.document());
  if (!document || !document->store()) return Fail("flatten", kExitFailed, path + ": cannot be flattened");
  vellodoc::EngineEntry entry;
  if (const auto* security = document->store()->security_handler();
      security && (security->GetPermissions() & (kModifyPermission | kAnnotatePermission)) !=
                      (kModifyPermission | kAnnotatePermission))
    return Fail("flatten", kExitFailed, path + ": the document does not permit changing its pages and comments");

  const bool inkOnly = args.flag("--ink-only");
  const bool copy = args.flag("--copy");
  velloria::pdf::store::Store& store = *document->store();
  // A copy never replaces the file it is made from.
  if (copy && SameFile(path, *output)) return UsageError("flatten", "--copy needs an OUT other than FILE");
  if (copy && store.saving_copy()) return Fail("flatten", kExitFailed, path + ": cannot be flattened");
  // The store makes no editable copies of an encrypted document's objects.
  if (copy && store.IsEncrypted())
    return Fail("flatten", kExitFailed, path + ": an encrypted document is flattened in place only; " + path + " is unchanged");
  const int revision = copy ? store.BeginCopyMode() : -1;
  struct LeaveCopyMode {
    velloria::pdf::store::Store& store;
    bool copy;
    ~LeaveCopyMode() {
      if (copy) store.EndCopyMode();
    }
  } leave{store, copy};
  int32_t drawn = 0, kept = 0, pages = 0;
  const int32_t count = document->getIntPageCount();
  for (int32_t page = 0; page < count; ++page) {
    try {
      const vellodoc::FlattenResult r = vellodoc::flattenPage(store, page, inkOnly, document->commentManager(), copy);
      drawn += r.drawn;
      kept += r.kept;
      pages += r.drawn > 0;
    } catch (...) {
      return Fail("flatten", kExitFailed, path + ": page " + std::to_string(page + 1) + " cannot be flattened; " + path + " is unchanged");
    }
  }
  if (!(copy ? document->saveFlattenedPDF(output->c_str(), revision) : document->saveAsPDF(output->c_str())))
    return Fail("flatten", kExitFailed, *output + ": cannot save: " + FailureReason(*document) + "; " + path + " is unchanged");
  std::printf("flattened: %d annotations on %d pages\n", drawn, pages);
  std::printf("kept: %d\n", kept);
  std::printf("output: %s\n", output->c_str());
  return kExitOk;
}

CommandRegistrar reg({"flatten", "draw annotations into their pages' content, as an incremental update",
                      "mira flatten [--password PW|--password-file F] FILE [--ink-only] [--copy] -o OUT\n"
                      "  Every annotation with an appearance is drawn into its page, where viewers show\n"
                      "  it, and removed; annotations that draw nothing (no appearance, Hidden) stay.\n"
                      "  --ink-only takes only the ink comments marked for flattening. OUT may be FILE.\n"
                      "  --copy flattens editable copies of the changed objects, leaving the open\n"
                      "  document as it was; OUT must then differ from FILE, and the document must not\n"
                      "  be encrypted.",
                      Run});

}  // namespace
}  // namespace mira
