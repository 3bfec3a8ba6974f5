// What the web view shows of a page: its title, its readable text and its links. No script, style
// or markup survives; nothing from the page is run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mira::ui {

struct WebLink {
  std::string url;   // resolved against the page's address
  std::string text;  // the link's text, or its address when it has none
};

struct WebPage {
  std::string title;
  std::string text;
  std::vector<WebLink> links;

  // Reads `html` (a page found at `baseURL`, which may be empty).
  static WebPage fromHTML(std::string_view html, std::string_view baseURL);
};

// `href` resolved against `base` (absolute addresses stay as they are).
std::string ResolveURL(std::string_view base, std::string_view href);

}  // namespace mira::ui
