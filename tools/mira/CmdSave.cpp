// mira save: opens a document through the document layer, as a reader does, applies an edit and
// saves it as an incremental update, into a new file or in place.
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "OutputFile.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/runtime/Logging.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"
#include "zq/FileOperations.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace mira {
namespace {

// Why the document layer failed, for the message; the layer's own reports (the host's and the
// document's, with their internal codes) go to the engine log.
std::string Reason(zqdoc::Document& document, const vellodoc::HeadlessClient& client) {
  // The report goes in as an argument to "%s", so a percent sign inside it is logged as text and
  // not read as a format directive.
  for (const std::string& text : client.errors()) velloria::LogFlow("%s", text.c_str());
  // A PDFDocument can give a specific reason for the message. For another document type the errors
  // are logged and the caller gets a general sentence.
  if (auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(&document)) return FailureReason(*pdf);
  LogDocumentErrors(document);
  return "the operation could not be completed";
}

// Checks run from cheap to costly: arguments first, then the file and the target, and the document
// is opened last. A mistake in the call is therefore reported before the document layer starts.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"-o"}), {"--in-place", "--drop-need-appearances", "--force"});
  if (!args.ok()) return UsageError("save", args.error());
  if (args.positional().size() != 1) return UsageError("save", "expected one FILE");
  const std::string& path = args.positional()[0];
  const std::optional<std::string> output = args.value("-o");
  const bool inPlace = args.flag("--in-place");
  // The two sides are equal when both options are given (true == true) or neither is (false ==
  // false), so one test enforces exactly one destination.
  if (inPlace == output.has_value()) return UsageError("save", "give either -o OUT or --in-place");
  if (output && output->empty()) return UsageError("save", "expected -o OUT");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("save", password_error);

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail("save", kExitFailed, path + ": cannot open the file");
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return Fail("save", kExitFailed, path + ": not a regular, non-empty file");
  const std::string target = inPlace ? path : *output;
  if (std::string why; !OutputMayBeReplaced(target, args.flag("--force"), why))
    return Fail("save", kExitFailed, why + "; " + path + " is unchanged");
  std::error_code ec;
  // The document is opened through a file URL further down, which needs an absolute path; a
  // relative one such as a.pdf is completed from the current directory here.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return Fail("save", kExitFailed, path + ": cannot open the file");

  vellodoc::HeadlessClient client(password);
  zqdoc::Document* document = client.createDocument();
  if (!document) return Fail("save", kExitFailed, path + ": the document layer is not available");
  // Releases the document on each return below. It is declared after the client, so it is
  // destroyed first and the client still exists while the document is released.
  struct Release {
    zqdoc::Document* d;
    ~Release() { d->release(); }
  } release{document};
  client.open(*document, std::string(zqio::pathToFileURL(absolute.string()).view()));
  // Tested before the general failure because it has its own exit code, which lets a script tell a
  // password problem from a broken file. The wording depends on whether a password was given.
  if (client.end() == vellodoc::HeadlessClient::End::kPasswordNeeded) {
    return Fail("save", kExitPassword,
                path + (password ? ": the password is not correct for the document"
                                 : ": a password is needed to open the document (use --password)"));
  }
  if (client.end() != vellodoc::HeadlessClient::End::kReady)
    return Fail("save", kExitFailed, path + ": cannot open the document: " + Reason(*document, client));

  void* context = vellodoc::createEngineContext();
  if (args.flag("--drop-need-appearances")) document->deleteNeedAppearancesKey();
  // Read after the edit and before the save, so it describes the edit alone. It decides whether an
  // in-place run writes and what the last line prints.
  const bool changed = document->isModified();
  // A save can report errors through the client and still return true. With 2 reports before and 3
  // after, the run counts as failed whatever ok says; reports left from opening do not count.
  const size_t reportsBefore = client.errors().size();
  bool ok = true;
  if (inPlace) {
    // Without changes nothing is written.
    if (changed) ok = document->updatePDF();
  } else {
    // Called without looking at changed, since OUT has to exist afterwards even when the edit
    // altered nothing.
    ok = document->saveAsPDF(output->c_str());
  }
  vellodoc::destroyEngineContext(context);
  if (!ok || client.errors().size() > reportsBefore)
    return Fail("save", kExitFailed,
                target + ": cannot save: " + Reason(*document, client) + "; " + path + " is unchanged");
  std::printf("saved: %s\n", changed ? "yes" : "no (nothing to write)");
  return kExitOk;
}

CommandRegistrar reg({"save", "apply an edit through the document layer and save it as an incremental update",
                      "mira save [--password PW|--password-file F] FILE (-o OUT | --in-place) [--drop-need-appearances] "
                      "[--force]\n"
                      "  --drop-need-appearances removes /NeedAppearances from the form.\n"
                      "  Without changes, -o OUT receives a plain copy and --in-place writes nothing.",
                      Run});

}  // namespace
}  // namespace mira
