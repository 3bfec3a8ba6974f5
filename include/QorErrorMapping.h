// The one place where the reader reads the engine's error texts: each text becomes a reader error
// code and a presentation (a modal alert at most once per document, a toast, or nothing), and each
// code has its message key in the viewer's string table.
#pragma once

#include <cstdint>

#include "zq/Handles.h"

namespace talvoreader {

class QorDocument;

// Reader error codes.
enum QorErrorCode : int32_t {
  kQorErrorURL = 1,
  kQorErrorCorruptData = 2,
  kQorErrorInvalidDoc = 3,
  kQorErrorOutOfMemory = 4,
  kQorErrorFontNotFound = 5,
  kQorErrorUnsupportedFeature = 6,
  kQorErrorUnsupportedXFA = 7,
  kQorErrorCantOpen = 8,
  kQorErrorPasswordProtected = 9,
  kQorErrorDocNotSupported = 10,
  kQorErrorParserError = 12,
  kQorErrorEmptyDoc = 13,
  kQorErrorCantSave = 14,
  kQorErrorGeneric = 24,
  kQorErrorCantSaveStream = 25,
  kQorErrorNone = 26,
  kQorErrorURLSecurity = 28,
};

// Severities of a report: a modal alert once per document, a toast every time; 2 and above are
// not shown.
inline constexpr uint32_t kQorSeverityAlert = 0;
inline constexpr uint32_t kQorSeverityToast = 1;

// Shows the error as its severity says; any thread (the display is posted to the UI thread).
void reportError(int32_t code, uint32_t severity, QorDocument* document, const zq::String& detail);

// Maps an engine error text and reports it. A null text or a null document does nothing.
void reportEngineError(const zq::String& errorText, QorDocument* document);

// The viewer string table key of a code; null for a code without a message.
const char* getErrorStringKey(int32_t code);

}  // namespace talvoreader
