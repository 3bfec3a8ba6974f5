/*
 * Shows an error code to the user, either as a toast built from the code alone or as an alert
 * titled with the code's message, into which formatErrorMessage puts the detail. Dismissing the
 * alert passes the failed load on to the document's loader manager.
 */
#include "reader_ios_src/MiraErrorPresentation.h"

#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "strings/ErrorStrings.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocument.h"

namespace talvoreader {

// Scans the message once, left to right. With detail "x", "100%% of %@, %@" gives "100% of x, %@":
// the first placeholder takes the detail and later ones stay as plain text.
std::string formatErrorMessage(const std::string& message, const std::string& detail) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < message.size(); ++i) {
    // A '%' as the last character has nothing to combine with and is copied as it stands.
    if (message[i] != '%' || i + 1 == message.size()) {
      out += message[i];
      continue;
    }
    if (message[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (message[i + 1] == '@' && !used) {
      out += detail;
      used = true;
      ++i;
    } else if (message.compare(i, 4, "%1$@") == 0 && !used) {
      out += detail;
      used = true;
      i += 3;
    } else {
      out += message[i];
    }
  }
  return out;
}

void presentErrorMessage(QorDocument* document, int32_t code, bool asToast, const std::string& detail) {
  if (asToast) {
    MiraToast::initWithErrorID(code)->show();
    return;
  }
  const zq::String message = utils::getErrorStringID(code);
  const std::string title = formatErrorMessage(std::string(message.view()), detail);
  // The document may close while the alert is up: only its DocID is kept, and the document is used
  // only while the state table says it is open.
  const bool haveDocument = document != nullptr;
  const QorDocument::DocID id = haveDocument ? document->getDocID() : 0;
  auto alert = QorAlertView::initWithTitle(title, std::string(), [haveDocument, id, document](QorAlertView*) {
    if (!haveDocument || !QorDocument::isDocumentOpen(id)) return;
    if (QorDocLoaderManager* loader = document->getLoaderManager()) loader->documentLoadFailed(document);
  });
  alert->show();
}

}  // namespace talvoreader
