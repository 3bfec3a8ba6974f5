#include "talvoreader/QorErrorMapping.h"

#include <string>
#include <string_view>

#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRendererClient.h"

namespace talvoreader {

namespace {

// What a rule does with a matched text.
enum class Show {
  kNothing,
  kOnce,              // the document's one modal alert, whatever the severity letter
  kBySeverity,        // reportError with the letter's severity
  kUnsupportedToast,  // the document's one unsupported-feature toast
};

// 'F' fatal, 'E' error, anything else a warning or message.
uint32_t severityOf(std::string_view s) {
  if (s.empty()) return 2;
  if (s[0] == 'F') return 0;
  if (s[0] == 'E') return 1;
  return 2;
}

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

void showOnce(QorDocument* document, int32_t code, const zq::String& detail) {
  if (document->claimErrorDialog()) QorApp::displayErrorDialog(document, code, false, detail);
}

void showUnsupportedFeature(QorDocument* document, const zq::String& detail) {
  QorRendererClient* client = document->getRendererClient();
  if (client && client->claimUnsupportedFeatureReport())
    QorApp::displayErrorDialog(document, kQorErrorUnsupportedFeature, true, detail);
}

// The rendering events that are not worth telling: "...0..2..0" or "...0..2..1" at the end.
bool isQuietRenderingEvent(std::string_view s) {
  if (s.size() < 7) return false;
  const size_t n = s.size();
  return s[n - 7] == '0' && s[n - 4] == '2' && (s[n - 1] == '0' || s[n - 1] == '1');
}

}  // namespace

void reportError(int32_t code, uint32_t severity, QorDocument* document, const zq::String& detail) {
  if (severity == kQorSeverityToast) {
    QorApp::displayErrorDialog(document, code, true, detail);
  } else if (severity == kQorSeverityAlert) {
    if (document && !document->claimErrorDialog()) return;
    QorApp::displayErrorDialog(document, code, false, detail);
  }
}

void reportEngineError(const zq::String& errorText, QorDocument* document) {
  if (errorText.isNull() || !document) return;
  const std::string_view s = errorText.view();
  const char c = s.empty() ? '\0' : s[0];
  const bool serious = c == 'E' || c == 'F';
  const uint32_t severity = severityOf(s);
  zq::String detail;

  int32_t code = kQorErrorNone;
  Show show = Show::kBySeverity;
  if (has(s, "PDFDocument::setURL")) {
    code = kQorErrorURL;
    show = serious ? Show::kOnce : Show::kNothing;
  } else if (has(s, "E_EMBED_EMPTY_STREAM")) {
    code = kQorErrorEmptyDoc, show = Show::kOnce;
  } else if (has(s, "E_EMBED_SWAPPED_STREAM_DIFFERENT")) {
    code = kQorErrorNone, show = Show::kOnce;
  } else if (has(s, "E_PDF_STD_SECURITY_PASSWORD")) {
    code = kQorErrorPasswordProtected, show = Show::kOnce;
  } else if (has(s, "E_PDF_UNKNOWN_SECURITY_HANDLER")) {
    code = kQorErrorDocNotSupported, show = Show::kOnce;
  } else if (has(s, "PDFDocument::getIntPageCount")) {
    code = kQorErrorCorruptData, show = Show::kOnce;
  } else if (has(s, "PDFDocument::saveAsPDF") || has(s, "PDFDocument::saveFlattenedPDF") ||
             has(s, "PDFDocument::updatePDF")) {
    code = kQorErrorNone, show = Show::kOnce;
  } else if (const size_t at = s.find("velloria_runtime"); at != std::string_view::npos) {
    // "velloria_runtime <code> <detail>": the detail is what follows the second space.
    const size_t first = s.find(' ', at);
    const size_t second = first == std::string_view::npos ? first : s.find(' ', first + 1);
    if (second != std::string_view::npos) {
      const std::string_view rest = s.substr(second + 1);
      detail = zq::String(rest.data(), rest.size());
    }
    auto is = [&](char digit) { return has(s, std::string("velloria_runtime ") + digit); };
    if (is('5')) {
      show = Show::kUnsupportedToast;
    } else if (is('7')) {
      code = kQorErrorInvalidDoc, show = Show::kOnce;
    } else if (is('2')) {
      // Damage met while reading or drawing is not worth a word, except when it kept a page from
      // being painted at all: the person would look at an empty place with no reason given. The
      // document's error list takes each text once, so a page that fails on every tile is told once.
      code = kQorErrorCorruptData;
      show = c == 'E' && !has(s, "PDFRenderer::paint ") ? Show::kNothing : Show::kBySeverity;
    } else if (is('0')) {
      code = kQorErrorOutOfMemory, show = Show::kOnce;
    } else if (is('1')) {
      code = kQorErrorCantOpen, show = c == 'E' ? Show::kNothing : Show::kBySeverity;
    } else if (is('4') || is('6')) {
      // Nesting past the stack budget or a size past a fixed limit: that part of the file could not
      // be read, which is what the person is told ("no problem found" would be false).
      code = kQorErrorCorruptData, show = Show::kOnce;
    } else {
      code = kQorErrorNone, show = Show::kOnce;
    }
  } else if (has(s, "E_EMBED_CANNOT_OPEN") || has(s, "PDFDocument::process") ||
             has(s, "PDFStreamReceiver::totalLengthReady")) {
    code = kQorErrorCantOpen;
    show = serious ? Show::kOnce : Show::kNothing;
  } else if (has(s, "E_PDF_KZ3_RENDERING_EVENT")) {
    show = isQuietRenderingEvent(s) ? Show::kNothing : Show::kUnsupportedToast;
  } else if (has(s, "PDF_KZ3_DOC_EXCEPTION")) {
    code = kQorErrorNone;
    show = c == 'E' ? Show::kNothing : Show::kBySeverity;
  } else if (has(s, "E_IO_FILE_SAVE_ERROR") || has(s, "E_IO_UNSUPPORTED_URL") || has(s, "E_IO_CANNOT_OPEN") ||
             has(s, "E_IO_WRITE")) {
    code = kQorErrorCantSave;
  }

  switch (show) {
    case Show::kNothing:
      break;
    case Show::kOnce:
      showOnce(document, code, detail);
      break;
    case Show::kBySeverity:
      reportError(code, severity, document, detail);
      break;
    case Show::kUnsupportedToast:
      showUnsupportedFeature(document, detail);
      break;
  }
}

const char* getErrorStringKey(int32_t code) {
  switch (code) {
    case 1: return "IDS_ERR_URL";
    case 2: return "IDS_ERR_CORRUPT_DATA";
    case 3: return "IDS_ERR_INVALID_DOC";
    case 4: return "IDS_ERR_OUT_OF_MEMORY";
    case 5: return "IDS_ERR_FONT_NOT_FOUND";
    case 6: return "IDS_ERR_UNSUPPORTED_FEATURE";
    case 7: return "IDS_ERR_UNSUPPORTED_XFA";
    case 8: return "IDS_ERR_CANT_OPEN";
    case 9: return "IDS_ERR_PSSWD_PROTECTED";
    case 10: return "IDS_ERR_DOC_NOT_SUPPORTED";
    case 12: return "IDS_ERR_PARSER_ERROR";
    case 13: return "IDS_ERR_EMPTY_DOC";
    case 14: return "IDS_ERR_CANT_SAVE";
    case 24: return "IDS_ERR_GENERIC_ERROR";
    case 25: return "IDS_UNABLE_TO_SAVE_STREAM_AS_TEMPORARY_FILE";
    case 26: return "IDS_ERR_NONE";
    case 28: return "IDS_ERR_URL_SECURITY_ERROR";
    default: return nullptr;
  }
}

}  // namespace talvoreader
