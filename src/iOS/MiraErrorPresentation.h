// Showing a reader error on the UI thread: a toast, or an alert whose dismissal ends the document's
// load.
#pragma once

#include <cstdint>
#include <string>

namespace talvoreader {

class QorDocument;

// The alert's completion finds the loader manager through the document's DocID when the alert is
// dismissed, and does nothing once the document has closed meanwhile.
void presentErrorMessage(QorDocument* document, int32_t code, bool asToast, const std::string& detail);

// The message as a format with one object argument: its first "%@" (or "%1$@") becomes the detail
// and "%%" a percent sign; the detail itself is never read as a format.
std::string formatErrorMessage(const std::string& message, const std::string& detail);

}  // namespace talvoreader
