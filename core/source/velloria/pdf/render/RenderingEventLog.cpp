/*
 * Keeps each event triple once and turns most first sightings into a length-limited line of the
 * error list.
 */
#include "velloria/pdf/render/RenderingEventLog.h"

#include <cstdio>

namespace velloria::pdf::render {

namespace {
constexpr size_t kMaxMessage = 511;
}

std::string FormatErrorMessage(std::string_view url, std::string_view code, int32_t pageNumber,
                               std::string_view detail) {
  std::string out;
  auto add = [&](std::string_view piece) {
    // The limit holds across all pieces: with 505 bytes written, a 20-byte piece adds only its
    // first 6.
    if (out.size() < kMaxMessage) out.append(piece.substr(0, kMaxMessage - out.size()));
  };
  add(code);
  add(" ");
  add(url);
  add(" ");
  if (pageNumber < 10000000) {
    char page[32];
    std::snprintf(page, sizeof page, "Page %d ", pageNumber);
    add(page);
  }
  add(detail);
  return out;
}

bool RenderingEventLog::ReportEvent(int32_t a, int32_t b, int32_t c, int32_t pageNumber) {
  // The page number is not part of the key, so an event met on page 1 stays silent on page 2.
  // Inserting comes before the next test, so Reported also knows events that add no message.
  if (!reported_.insert({a, b, c}).second) return false;
  if (a == 1) return false;
  char detail[48];
  std::snprintf(detail, sizeof detail, "%d, %d, %d", a, b, c);
  const bool message = a == 0 && b == 3 && c == 0;
  errors_.push_back(
      FormatErrorMessage(url_, message ? "M_PDF_KZ3_RENDERING_EVENT" : "E_PDF_KZ3_RENDERING_EVENT", pageNumber, detail));
  return true;
}

}  // namespace velloria::pdf::render
