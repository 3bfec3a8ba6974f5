// Small helpers shared by the reader: dictionary key paths, file URLs of paths, link schemes that
// leave the document, three ways of comparing engine strings, tokens of a string, the zoom
// comparison and the file-size labels of the usage reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq/Handles.h"
#include "zq/Vector.h"

namespace talvoreader {

class QorTextSelectionTarget;
class QorCopyToClipboardRunnable;

namespace utils {

// Joins the n non-null C strings in order with " /" after every argument but the last. Every key
// null (with n > 0) is our bug and stops the process.
zq::String combineKeys(size_t n, ...);

// "file://" and the path, with "%", "#", "?" and control bytes percent-escaped so that decoding the
// URL gives the path back byte for byte. Null for a null path or one longer than 1024 bytes.
zq::String pathToFileURL(const zq::String& path);

// The URL begins, ignoring letter case, with "http://", "https://", "mailto:" or "tel:".
bool hasKnownURLScheme(const zq::String& url);

// strlen bounded by max; 0 for a null text or max 0.
uint32_t boundedStrLen(const char* s, uint32_t max);

// Appends to `out` a string value per token of s between any of the delimiter bytes; empty tokens
// are skipped. Nothing for a null s or a null vector.
void splitString(const zq::String& s, const vqt::Vector& out, const char* delimiters);

// Zooms equal to four decimals: both times 10,000, truncated toward zero to 32-bit integers
// (saturating at the 32-bit limits; not-a-number reads as 0).
bool isEqualWithPrecision(double a, double b);

// False when either is null; else the texts up to their first NUL are equal.
bool equalCStrings(const zq::String& a, const zq::String& b);
// False when either is null; else the same bytes.
bool equalStringBytes(const zq::String& a, const zq::String& b);
// False when either is null; else equal up to the line-break style (CR LF, LF and CR alike).
bool equalStringValues(const zq::String& a, const zq::String& b);

// The usage-report label of a file size, "0KB - 100KB" to "Greater than 500MB".
zq::String getFileSizeBucket(int64_t bytes);

// Hides the selector's shown selection, then hands a copy of the text to its clipboard operation.
void setClipboardSelection(const zq::String& text, QorTextSelectionTarget& selector);
void setClipboardSelection(const QorCopyToClipboardRunnable& runnable, QorTextSelectionTarget& selector);

}  // namespace utils
}  // namespace talvoreader
