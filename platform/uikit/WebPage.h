// What the web view shows of a page: its title, its readable text, its links and its simple forms
// (text, e-mail, password and hidden inputs with one submit button). No script, style or markup
// survives; nothing from the page is run.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mira::ui {

struct WebLink {
  std::string url;   // resolved against the page's address
  std::string text;  // the link's text, or its address when it has none
};

// One input of a form, in the page's order.
struct WebFormField {
  enum class Kind { Text, Email, Password, Hidden };
  Kind kind = Kind::Text;
  std::string name;
  std::string value;  // the page's value attribute (never a typed value)
  std::string label;  // the text of its label, else its placeholder, else its name
};

struct WebForm {
  std::string action;  // resolved against the page's address; the page's own address when absent
  std::string method;  // "GET" or "POST"
  std::vector<WebFormField> fields;
  std::string submitLabel;
};

struct WebPage {
  std::string title;
  std::string text;
  std::vector<WebLink> links;
  std::vector<WebForm> forms;

  // Reads `html` (a page found at `baseURL`, which may be empty).
  static WebPage fromHTML(std::string_view html, std::string_view baseURL);
};

// `href` resolved against `base` (absolute addresses stay as they are).
std::string ResolveURL(std::string_view base, std::string_view href);

// Name-value pairs as application/x-www-form-urlencoded text.
std::string FormURLEncoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace mira::ui
