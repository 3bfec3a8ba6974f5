// The document's record of rendering events: each triple (a, b, c) is reported once per
// document, whatever page or paint meets it, and most become a message of its error list.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velloria::pdf::render {

// `formatErrorMessage`: the code, a blank, the URL, a blank, "Page %i " when the page number is
// below 10,000,000, then the detail; cut to 511 bytes.
std::string FormatErrorMessage(std::string_view url, std::string_view code, int32_t pageNumber,
                               std::string_view detail);

class RenderingEventLog {
 public:
  explicit RenderingEventLog(std::string documentUrl) : url_(std::move(documentUrl)) {}

  // `ReportEvent`: records the event; the first time, and unless a is 1 (recorded only), adds
  // "M_PDF_KZ3_RENDERING_EVENT" (for (0, 3, 0)) or "E_PDF_KZ3_RENDERING_EVENT" with the detail
  // "a, b, c" to the error list. True when a message was added.
  bool ReportEvent(int32_t a, int32_t b, int32_t c, int32_t pageNumber);

  const std::vector<std::string>& errors() const { return errors_; }
  bool Reported(int32_t a, int32_t b, int32_t c) const { return reported_.count({a, b, c}) != 0; }

 private:
  std::string url_;
  std::set<std::array<int32_t, 3>> reported_;
  std::vector<std::string> errors_;
};

}  // namespace velloria::pdf::render
