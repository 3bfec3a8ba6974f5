// The document-provider registry: turns a MIME type into a document object. The document layer
// registers its provider at start-up.
#pragma once

#include "zq/Handles.h"

namespace zqdoc {

class Document;
class DocumentClient;

class DocumentProvider {
 public:
  virtual ~DocumentProvider() = default;
  // A new document for the client, or none when the provider does not serve the MIME type.
  virtual Document* createDocument(DocumentClient* client, const zq::String& mimeType) = 0;
};

void registerDocumentProvider(DocumentProvider* provider);
// Asks the providers, newest first; none when no provider answers.
Document* createDocument(DocumentClient* client, const zq::String& mimeType);

}  // namespace zqdoc
