/*
 * Opens a file through a headless client of the document layer and turns failures into exit codes
 * and texts for the user. The constructor ends either with ok_ set and an engine context made, or
 * with exit_code_ set from Fail, so callers check ok() before using the document. Raw error texts
 * go to the log; the user's text is built from the last reported message or code.
 */
#include "LayerDocument.h"

#include "Command.h"
#include "OpenDocument.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"
#include "zq/FileOperations.h"

#include <filesystem>
#include <system_error>

namespace mira {

// The list from getErrorList has to be released here. The "%s" keeps a percent sign in a text from
// being read as a format.
void LogDocumentErrors(zqdoc::Document& document) {
  zq::ErrorList* list = document.getErrorList();
  if (!list) return;
  for (unsigned i = 0; i < list->getCount(); ++i) velloria::LogFlow("%s", std::string(list->getItem(i).view()).c_str());
  list->release();
}

std::string FailureReason(vellodoc::PDFDocument& document) {
  LogDocumentErrors(document);
  if (const char* message = document.lastReportedMessage()) return message;
  const int32_t code = document.lastReportedCode();
  // A failure without an engine error of its own is a refusal of the layer.
  if (code == 0 || code == velloria::kVellorRuntimeOperationErr) return "the operation could not be completed";
  return DescribeEngineError(code);
}

LayerDocument::LayerDocument(const std::string& command, const std::string& path,
                             const std::optional<std::string>& password)
    : client_(password) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // A directory fails this test too, before the document layer is asked for anything.
  if (ec || !std::filesystem::is_regular_file(absolute, ec)) {
    exit_code_ = Fail(command, kExitFailed, path + ": cannot open the file");
    return;
  }
  document_ = client_.createDocument();
  if (!document_) {
    exit_code_ = Fail(command, kExitFailed, path + ": the document layer is not available");
    return;
  }
  client_.open(*document_, std::string(zqio::pathToFileURL(absolute.string()).view()));
  switch (client_.end()) {
    case vellodoc::HeadlessClient::End::kReady:
      ok_ = true;
      context_ = vellodoc::createEngineContext();
      return;
    case vellodoc::HeadlessClient::End::kPasswordNeeded:
      exit_code_ = Fail(command, kExitPassword,
                        password ? path + ": the password is not correct for the document"
                                 : path + ": a password is needed to open the document (use --password)");
      return;
    default:
      exit_code_ = Fail(command, kExitFailed, path + ": the document cannot be opened");
      return;
  }
}

std::vector<std::string> LayerDocument::takeReports() {
  bool reported = false;
  const std::vector<std::string>& host = client_.errors();
  // The host's list is not cleared, so the index remembers what was logged: with 3 taken and 5
  // present, entries 3 and 4 are new.
  for (; hostReportsTaken_ < host.size(); ++hostReportsTaken_) {
    velloria::LogFlow("%s", host[hostReportsTaken_].c_str());
    reported = true;
  }
  if (!document_) return reported ? std::vector<std::string>{"the operation could not be completed"} : std::vector<std::string>{};
  if (zq::ErrorList* list = document_->getErrorList()) {
    for (unsigned i = 0; i < list->getCount(); ++i) {
      velloria::LogFlow("%s", std::string(list->getItem(i).view()).c_str());
      reported = true;
    }
    // Cleared so that the next call does not report the same errors again.
    list->clear();
    list->release();
  }
  if (!reported) return {};
  auto& document = static_cast<vellodoc::PDFDocument&>(*document_);
  if (const char* message = document.lastReportedMessage()) return {message};
  const int32_t code = document.lastReportedCode();
  if (code == 0 || code == velloria::kVellorRuntimeOperationErr) return {"the operation could not be completed"};
  return {DescribeEngineError(code)};
}

// Runs after a failed opening too, as the constructor returns rather than throws, so either
// pointer may be null. The context goes before the document.
LayerDocument::~LayerDocument() {
  if (context_) vellodoc::destroyEngineContext(context_);
  if (document_) document_->release();
}

}  // namespace mira
