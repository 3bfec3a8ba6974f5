/*
 * Builds the HTML of the network-error page as one string: the page comes from the application
 * bundle, or from a built-in text when the bundle gives nothing, and then receives the error text,
 * the retry text and the retry link. The three inserted values are escaped first, so a translation
 * containing a bracket or a quote cannot alter the markup.
 */
#include "Services/MiraServicesNetworkErrorWebViewController.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"

namespace {

// Text put into the page stands as text: markup characters are escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains its own token is
  // not expanded again and the loop ends.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

std::string MiraServicesNetworkErrorWebViewController::networkErrorHTMLForService(int) {
  const mira::platform::Bundle& bundle = mira::platform::Bundle::main();
  std::string page;
  if (auto path = bundle.pathForResource("MiraServicesNetworkError", "html")) {
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    page = text.str();
  }
  // Without the bundle page the same two parts stand alone.
  if (page.empty()) page = "<html><body><p>$ERROR$</p><p><a href=\"$RETRY_URL$\">$RETRY$</a></p></body></html>";
  ReplaceAll(page, "$ERROR$", Escaped(bundle.localizedStringForKey("IDS_NETWORK_ERROR")));
  ReplaceAll(page, "$RETRY$", Escaped(bundle.localizedStringForKey("IDS_CLOUD_TAP_TO_RETRY_STR")));
  ReplaceAll(page, "$RETRY_URL$", Escaped(SVServicesUtilsConstants::servicesProductScheme() + "://retry"));
  return page;
}
