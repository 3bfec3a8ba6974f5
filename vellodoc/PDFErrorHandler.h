// The value runtime's error handler for a document: errors go into the document's error list,
// notices to the host.
#pragma once

#include "vellodoc/DocumentInterface.h"

namespace vellodoc {

class PDFDocument;

class PDFErrorHandler final : public vqt::ErrorHandler {
 public:
  PDFErrorHandler(PDFDocument* document, vqt::Value context) : document_(document), context_(std::move(context)) {}

  void reportError(const vqt::String& text) override;
  void reportNotice(const vqt::String& text) override;
  vqt::Value getContext() override { return context_; }
  vqt::ErrorHandler* withContext(const vqt::Value& context) override;

 private:
  PDFDocument* document_;
  vqt::Value context_;
};

}  // namespace vellodoc
