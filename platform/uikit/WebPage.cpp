/*
 * Turns HTML text into a WebPage in one forward pass, with the address and form encoding helpers
 * that go with it. fromHTML() cuts the input into text runs and tags, and its flags decide whether
 * a run goes to the title, a button, a label or the page's text. Tags add links, forms and fields,
 * whose attribute values come through Attribute() and whose addresses go through ResolveURL().
 * CleanText() works on pieces already cut out, because it decodes character references: done
 * before the cutting, an escaped '<' would be taken for a tag.
 */
#include "platform/uikit/WebPage.h"

#include "platform/foundation/Utf8.h"

#include <cctype>
#include <cstdint>

namespace mira::ui {

namespace {

// Past these limits parsing goes on without adding more. A link over the limit is not recorded in
// its block either, so its words stay in the page's text instead of vanishing.
constexpr size_t kMaxLinks = 1000;
constexpr size_t kMaxForms = 20;
constexpr size_t kMaxFields = 100;

// The result has as many bytes as the input, so an offset found in it also fits the original;
// Attribute() depends on that. The cast to unsigned char is needed because tolower() is undefined
// for negative values.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Stands where a paragraph, heading, list item or line break of the page begins or ends.
constexpr char kBlockBreak = '\x1e';

// Character references decoded; runs of white space made one space, or one line break where the run
// holds a block's edge; trimmed.
std::string CleanText(std::string_view raw) {
  std::string decoded;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      decoded += raw[i];
      continue;
    }
    // A ';' more than 10 characters after the '&' does not end a reference, which leaves room for
    // 9 characters between them. Without one the '&' is ordinary text.
    size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      decoded += '&';
      continue;
    }
    std::string_view name = raw.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    bool done = false;
    for (const auto& [n, v] : kNamed) {
      if (name == n) {
        decoded += v;
        done = true;
      }
    }
    if (!done && name.size() > 1 && name[0] == '#') {
      uint32_t cp = 0;
      bool hex = name[1] == 'x' || name[1] == 'X';
      bool ok = name.size() > (hex ? 2u : 1u);
      // For "&#x41;" the loop starts after the 'x' and computes 4 * 16 + 1 = 65, the letter A;
      // "&#65;" gives the same in base 10.
      for (size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
        char c = name[k];
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                      : -1;
        // cp is tested before it is multiplied, so 32 bits are enough: from 0x10FFFF, the largest
        // value that passes, one more hex digit gives at most 0x10FFFFF.
        if (d < 0 || cp > 0x10FFFF) ok = false;
        else cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (ok) {
        platform::AppendUtf8(decoded, cp == 0 ? 0xFFFD : cp);  // a NUL reference is U+FFFD
        done = true;
      }
    }
    // i still stands on the '&' here, so the rest of an unknown reference is copied as it is:
    // "&copy;" comes out as "&copy;".
    if (!done) {
      decoded += '&';
      continue;
    }
    i = semi;
  }
  std::string out;
  bool space = false, lineBreak = false;
  for (char c : decoded) {
    // White space is only remembered here and written when the next visible character arrives.
    // That drops it at both ends and folds a run into one character: 'a', space, kBlockBreak,
    // space, 'b' becomes "a\nb".
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == kBlockBreak) {
      space = !out.empty();
      lineBreak = lineBreak || c == kBlockBreak;
    } else {
      if (space) out += lineBreak ? '\n' : ' ';
      space = lineBreak = false;
      out += c;
    }
  }
  return out;
}

// The value of attribute `name` in a tag's inside text, or empty.
std::string Attribute(std::string_view tag, std::string_view name) {
  // The search runs on the lowered copy, so `name` must be given in lower case.
  std::string lower = Lower(tag);
  size_t pos = 0;
  while ((pos = lower.find(name, pos)) != std::string::npos) {
    // A match counts only after white space and before '=', so looking for "href" passes over the
    // one inside "data-href".
    bool starts = pos > 0 && std::isspace(static_cast<unsigned char>(lower[pos - 1]));
    size_t p = pos + name.size();
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (!starts || p >= lower.size() || lower[p] != '=') {
      pos += name.size();
      continue;
    }
    ++p;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (p >= tag.size()) return {};
    // The value is cut from `tag`, not from `lower`, to keep its letter case. A quote that is
    // never closed takes the rest of the tag.
    char quote = tag[p];
    if (quote == '"' || quote == '\'') {
      size_t end = tag.find(quote, p + 1);
      return CleanText(tag.substr(p + 1, end == std::string_view::npos ? std::string_view::npos : end - p - 1));
    }
    size_t end = p;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end]))) ++end;
    return CleanText(tag.substr(p, end - p));
  }
  return {};
}

}  // namespace

std::string ResolveURL(std::string_view base, std::string_view href) {
  std::string h(href);
  size_t colon = h.find(':');
  // What stands before the first colon is a scheme only if it starts with a letter and holds
  // letters, digits, '+', '-' or '.'. "mailto:a" is returned unchanged, while "dir/a:b" is
  // relative because of its '/'.
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(h[0]))) {
    bool scheme = true;
    for (size_t i = 0; i < colon; ++i) {
      char c = h[i];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') scheme = false;
    }
    if (scheme) return h;
  }
  std::string b(base);
  size_t schemeEnd = b.find("://");
  // With a base such as "" or "about:blank" there is nothing to resolve against, so the caller
  // gets the href back as written.
  if (schemeEnd == std::string::npos) return h;
  if (h.starts_with("//")) return b.substr(0, schemeEnd + 1) + h;
  size_t pathStart = b.find('/', schemeEnd + 3);
  std::string origin = pathStart == std::string::npos ? b : b.substr(0, pathStart);
  if (h.starts_with("/")) return origin + h;
  std::string path = pathStart == std::string::npos ? "/" : b.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (h.starts_with("#") || h.starts_with("?")) return origin + path + h;
  return origin + path.substr(0, path.rfind('/') + 1) + h;
}

std::string FormURLEncoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: 0xC3 0xA9
  // is written as "%C3%A9". The shifts need the unsigned type of c.
  auto encode = [](std::string& out, std::string_view text) {
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += static_cast<char>(c);
      else if (c == ' ') out += '+';
      else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least its '=', so `out` is empty only before the first one, even when
    // names and values are empty.
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

WebPage WebPage::fromHTML(std::string_view html, std::string_view baseURL) {
  WebPage page;
  std::string text;
  std::string linkURL, linkText;
  bool inLink = false, inTitle = false;
  // The current block's start in `text`, and where its links' texts lie in it: a block of links
  // alone is shown as its link buttons, not a second time as text.
  size_t blockStart = 0, linkStart = 0;
  std::vector<std::pair<size_t, size_t>> blockLinks;
  // Erases the block when only white space lies outside its links' ranges. "<p><a>Home</a>
  // <a>News</a>" loses its text and keeps two buttons, while "See <a>Home</a>" stays whole. It
  // must run before blockStart moves on, and it empties blockLinks for the next block.
  const auto endBlock = [&] {
    bool linksOnly = !blockLinks.empty();
    size_t at = blockStart;
    for (const auto& [from, to] : blockLinks) {
      for (size_t k = at; k < from && linksOnly; ++k) linksOnly = std::isspace(static_cast<unsigned char>(text[k])) != 0;
      at = to;
    }
    for (size_t k = at; k < text.size() && linksOnly; ++k) linksOnly = std::isspace(static_cast<unsigned char>(text[k])) != 0;
    if (linksOnly) text.erase(blockStart);
    blockLinks.clear();
  };
  // Forms: the one open, the text of the label open (which names the input inside it rather than
  // standing in the page's text) and the text of a submit button open.
  bool inForm = false, inLabel = false, inButton = false;
  std::string labelText, buttonText;
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      std::string_view run = html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
      // The first flag that is set takes the run, so title, button and label text stays out of the
      // page's text. Link text is gathered in addition, not instead.
      if (inTitle) page.title += run;
      else if (inButton) buttonText += run;
      else if (inLabel) labelText += run;
      else text += run;
      if (inLink) linkText += run;
      i = next == std::string_view::npos ? html.size() : next;
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    size_t close = html.find('>', i);
    // A tag that is never closed ends the parse, but what was read so far is kept, as the steps
    // after the loop still run.
    if (close == std::string_view::npos) break;
    std::string_view tag = html.substr(i + 1, close - i - 1);
    i = close + 1;
    bool ending = !tag.empty() && tag[0] == '/';
    std::string_view nameRest = ending ? tag.substr(1) : tag;
    size_t nameEnd = 0;
    while (nameEnd < nameRest.size() && std::isalnum(static_cast<unsigned char>(nameRest[nameEnd]))) ++nameEnd;
    std::string name = Lower(nameRest.substr(0, nameEnd));
    if (!ending && (name == "script" || name == "style")) {
      // Skipped whole: nothing of a script or style sheet is shown or run.
      size_t end = i;
      // Without this jump a '<' in script code, as in "a < b", would be read as the start of a
      // tag. If no closing tag follows, the rest of the input is dropped.
      while ((end = html.find("</", end)) != std::string_view::npos && Lower(html.substr(end + 2, name.size())) != name)
        end += 2;
      if (end == std::string_view::npos) break;
      size_t gt = html.find('>', end);
      i = gt == std::string_view::npos ? html.size() : gt + 1;
      continue;
    }
    if (name == "title") {
      inTitle = !ending;
    } else if (name == "a") {
      if (!ending) {
        inLink = true;
        linkURL = Attribute(tag, "href");
        linkText.clear();
        linkStart = text.size();
      } else if (inLink) {
        inLink = false;
        if (!linkURL.empty() && page.links.size() < kMaxLinks) {
          std::string shown = CleanText(linkText);
          std::string url = ResolveURL(baseURL, linkURL);
          page.links.push_back({url, shown.empty() ? url : shown});
          // Only a link recorded here counts as covered by a button. One that began before the
          // current block is left out, since its range would reach outside the block.
          if (linkStart >= blockStart && linkStart <= text.size()) blockLinks.emplace_back(linkStart, text.size());
        }
      }
    } else if (name == "form") {
      if (!ending && page.forms.size() < kMaxForms) {
        WebForm form;
        std::string action = Attribute(tag, "action");
        // A missing action is replaced by the page's own address before resolving; an empty href
        // would resolve to the page's directory instead.
        form.action = ResolveURL(baseURL, action.empty() ? std::string(baseURL) : action);
        form.method = Lower(Attribute(tag, "method")) == "post" ? "POST" : "GET";
        page.forms.push_back(std::move(form));
        // inForm is set only after a form has been added, and none is ever removed, so
        // page.forms.back() is valid wherever inForm is tested first.
        inForm = true;
      } else if (ending) {
        inForm = false;
      }
    } else if (name == "label" && inForm) {
      inLabel = !ending;
      if (inLabel) labelText.clear();
    } else if (name == "input" && !ending && inForm) {
      WebForm& form = page.forms.back();
      const std::string type = Lower(Attribute(tag, "type"));
      if (type == "submit") {
        // The first submit text found wins, whether it comes from an input or a button. The submit
        // input itself adds no field, so its name is not sent.
        if (form.submitLabel.empty()) form.submitLabel = Attribute(tag, "value");
      } else if ((type.empty() || type == "text" || type == "email" || type == "password" || type == "hidden") &&
                 form.fields.size() < kMaxFields) {
        WebFormField field;
        field.kind = type == "email"      ? WebFormField::Kind::Email
                     : type == "password" ? WebFormField::Kind::Password
                     : type == "hidden"   ? WebFormField::Kind::Hidden
                                          : WebFormField::Kind::Text;
        field.name = Attribute(tag, "name");
        field.value = Attribute(tag, "value");
        // A label's text names the next input, inside the label or after it.
        std::string label = CleanText(labelText);
        labelText.clear();
        if (label.empty()) label = Attribute(tag, "placeholder");
        if (label.empty()) label = field.name;
        field.label = std::move(label);
        // An input without a name sends nothing and is not shown.
        if (!field.name.empty()) form.fields.push_back(std::move(field));
      }
    } else if (name == "button" && inForm) {
      // A button without a type submits, as in HTML. For type "button" inButton stays false, and
      // its words go to the page's text.
      const std::string type = ending ? std::string() : Lower(Attribute(tag, "type"));
      if (!ending && (type.empty() || type == "submit")) {
        inButton = true;
        buttonText.clear();
      } else if (ending && inButton) {
        inButton = false;
        WebForm& form = page.forms.back();
        if (form.submitLabel.empty()) form.submitLabel = CleanText(buttonText);
      }
    } else if (name == "p" || name == "br" || name == "div" || name == "li" || name == "tr" || name == "h1" ||
               name == "h2" || name == "h3") {
      endBlock();
      text += kBlockBreak;
      blockStart = text.size();
    }
    // A tag leaves a space so that neighbouring texts do not run together: "<td>1</td><td>2</td>"
    // reads "1 2". CleanText() folds the surplus.
    text += ' ';
  }
  // The last block has no following tag to close it, so it is closed here, before the text is
  // cleaned.
  endBlock();
  page.title = CleanText(page.title);
  page.text = CleanText(text);
  for (WebForm& form : page.forms)
    if (form.submitLabel.empty()) form.submitLabel = "Submit";
  return page;
}

}  // namespace mira::ui
