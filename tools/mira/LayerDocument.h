// Commands that ask the document layer, as a reader does: the file opened through the headless
// host, the password answering its request, and every call made inside an engine context.
#pragma once

#include "vellodoc/HeadlessHost.h"

#include <optional>
#include <string>
#include <vector>

namespace vellodoc {
class PDFDocument;
}

namespace mira {

// The document's error texts (which carry the layer's internal codes) into the engine log, never
// onto the user's screen; the error list is left as it is.
void LogDocumentErrors(zqdoc::Document& document);

// Why the document layer's last operation on `document` failed, in words for a message: the reason
// its last engine error gave (such as "no space left on the device"), else what the error means.
// Logs the document's error texts.
std::string FailureReason(vellodoc::PDFDocument& document);

class LayerDocument {
 public:
  // Opens `path`; ok() tells whether the document is ready, else `exit_code()` holds the
  // driver's exit code after the reason was printed for `command`.
  LayerDocument(const std::string& command, const std::string& path, const std::optional<std::string>& password);
  ~LayerDocument();
  LayerDocument(const LayerDocument&) = delete;
  LayerDocument& operator=(const LayerDocument&) = delete;

  bool ok() const { return ok_; }
  int exit_code() const { return exit_code_; }
  zqdoc::Document& document() { return *document_; }
  // Why the document's operations failed since the last call, in words for the user (as
  // FailureReason gives them): empty when nothing was reported, else one text. The reports
  // themselves (to the host, then on the error list, which is cleared) carry the layer's internal
  // codes: they go to the engine log.
  std::vector<std::string> takeReports();

 private:
  vellodoc::HeadlessClient client_;
  zqdoc::Document* document_ = nullptr;
  void* context_ = nullptr;
  bool ok_ = false;
  int exit_code_ = 0;
  size_t hostReportsTaken_ = 0;
};

}  // namespace mira
