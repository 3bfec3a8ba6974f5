/*
 * Passes the value runtime's messages on to one document or its client. Without a document both
 * kinds are dropped, and withContext returns a new handler for the same document.
 */
#include "vellodoc/PDFErrorHandler.h"

#include "vellodoc/PDFDocument.h"

#include <string>

namespace vellodoc {

void PDFErrorHandler::reportError(const vqt::String& text) {
  if (document_) document_->addDocumentError(std::string(text.view()).c_str());
}

void PDFErrorHandler::reportNotice(const vqt::String& text) {
  if (document_ && document_->client()) document_->client()->documentError(zq::String(text));
}

vqt::ErrorHandler* PDFErrorHandler::withContext(const vqt::Value& context) {
  return new PDFErrorHandler(document_, context);
}

}  // namespace vellodoc
