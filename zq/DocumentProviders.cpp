#include "zq/DocumentProviders.h"

#include <vector>

namespace zqdoc {

namespace {

std::vector<DocumentProvider*>& providers() {
  static auto* const list = new std::vector<DocumentProvider*>;
  return *list;
}

}  // namespace

void registerDocumentProvider(DocumentProvider* provider) {
  if (provider) providers().push_back(provider);
}

Document* createDocument(DocumentClient* client, const zq::String& mimeType) {
  const std::vector<DocumentProvider*>& list = providers();
  for (size_t i = list.size(); i-- > 0;) {
    if (Document* d = list[i]->createDocument(client, mimeType)) return d;
  }
  return nullptr;
}

}  // namespace zqdoc
