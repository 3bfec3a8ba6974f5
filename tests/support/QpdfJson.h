// A document as `qpdf --json` shows it (its objects and pages), for corpus tests that work out
// what a file says from the reference tool's view: references followed, destinations resolved to
// page indices, qpdf's string forms turned back into text.
#pragma once

#include "testkit/Corpus.h"
#include "testkit/Process.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

namespace mira::testkit {

// The form fields of the PDF at `path` as `qpdf --json` lists them; an empty array when it lists none.
inline nlohmann::json QpdfFormFields(const std::string& path) {
  const ProcessResult r = RunProcess({"qpdf", "--json", "--json-key=acroform", path}, 120);
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("acroform") || !j["acroform"].contains("fields")) return nlohmann::json::array();
  return j["acroform"]["fields"];
}

// The value qpdf shows for the field named `fullname` among `fields` ("u:" and the text for a text
// value); empty when there is no such field.
inline std::string QpdfFieldValue(const nlohmann::json& fields, const std::string& fullname) {
  for (const auto& field : fields)
    if (field.is_object() && field.value("fullname", "") == fullname && field.contains("value") &&
        field["value"].is_string())
      return field["value"].get<std::string>();
  return {};
}

class QpdfDocument {
 public:
  // The objects and pages of `f` (with the manifest's password); nullopt when qpdf gives none.
  static std::optional<QpdfDocument> Load(const CorpusFile& f) {
    std::vector<std::string> argv{"qpdf", "--json", "--json-key=pages", "--json-key=qpdf"};
    if (!f.password().empty()) argv.push_back("--password=" + f.password());
    argv.push_back(f.path.string());
    const ProcessResult r = RunProcess(argv, 120);
    if (r.timed_out || (r.exit_code != 0 && r.exit_code != 3)) return std::nullopt;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("pages") || !j.contains("qpdf") || !j["qpdf"].is_array() ||
        j["qpdf"].size() < 2)
      return std::nullopt;
    QpdfDocument d;
    d.objects_ = std::move(j["qpdf"][1]);
    for (const auto& page : j["pages"]) {
      d.pageIndex_[page.value("object", "")] = static_cast<int>(d.pages_.size());
      d.pages_.push_back(page.value("object", ""));
    }
    return d;
  }

  int pageCount() const { return static_cast<int>(pages_.size()); }

  // The value of object reference "N G R"; a non-reference comes back as it is; null when absent.
  const nlohmann::json& Resolve(const nlohmann::json& v) const {
    static const nlohmann::json kNull;
    if (!IsReference(v)) return v;
    const auto it = objects_.find("obj:" + v.get<std::string>());
    if (it == objects_.end()) return kNull;
    const nlohmann::json& o = *it;
    if (o.contains("value")) return o["value"];
    if (o.contains("stream") && o["stream"].contains("dict")) return o["stream"]["dict"];
    return kNull;
  }
  // Entry `key` ("/Root") of a dictionary value, resolved; null when absent.
  const nlohmann::json& Get(const nlohmann::json& dict, const std::string& key) const {
    static const nlohmann::json kNull;
    const nlohmann::json& d = Resolve(dict);
    if (!d.is_object() || !d.contains(key)) return kNull;
    return Resolve(d[key]);
  }
  const nlohmann::json& Catalog() const { return Get(objects_.value("trailer", nlohmann::json())["value"], "/Root"); }
  const nlohmann::json& Page(int index) const { return Resolve(nlohmann::json(pages_.at(static_cast<size_t>(index)))); }

  // The page index a destination leads to: an array's first member (a page reference, or a page
  // number), a name or string looked up in the catalog's /Dests or /Names /Dests, a dictionary's
  // /D. -1 when it leads to no page of the document.
  int DestinationPage(const nlohmann::json& given, int depth = 0) const {
    const nlohmann::json& dest = Resolve(given);
    if (depth > 8) return -1;
    if (dest.is_array()) {
      if (dest.empty()) return -1;
      const nlohmann::json& first = dest[0];
      if (IsReference(first)) {
        const auto it = pageIndex_.find(first.get<std::string>());
        return it == pageIndex_.end() ? -1 : it->second;
      }
      return -1;
    }
    if (dest.is_object()) return dest.contains("/D") ? DestinationPage(dest["/D"], depth + 1) : -1;
    if (!dest.is_string()) return -1;
    const std::string s = dest.get<std::string>();
    if (!s.empty() && s[0] == '/') {
      const nlohmann::json& found = Get(Get(Catalog(), "/Dests"), s);
      return found.is_null() ? -1 : DestinationPage(found, depth + 1);
    }
    const nlohmann::json* found = LookUpName(Get(Get(Catalog(), "/Names"), "/Dests"), Text(dest), 0);
    return found ? DestinationPage(*found, depth + 1) : -1;
  }

  // The text of a qpdf string value ("u:text", or "b:" and hex bytes).
  static std::string Text(const nlohmann::json& v) {
    if (!v.is_string()) return "";
    const std::string s = v.get<std::string>();
    if (s.rfind("u:", 0) == 0) return s.substr(2);
    if (s.rfind("b:", 0) == 0) {
      std::string out;
      for (size_t i = 2; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
      return out;
    }
    return s;
  }
  static bool IsReference(const nlohmann::json& v) {
    if (!v.is_string()) return false;
    const std::string s = v.get<std::string>();
    return s.size() > 4 && std::isdigit(static_cast<unsigned char>(s[0])) && s.compare(s.size() - 2, 2, " R") == 0;
  }

 private:
  const nlohmann::json* LookUpName(const nlohmann::json& node, const std::string& key, int depth) const {
    if (!node.is_object() || depth > 32) return nullptr;
    if (node.contains("/Names") && Resolve(node["/Names"]).is_array()) {
      const nlohmann::json& names = Resolve(node["/Names"]);
      for (size_t i = 0; i + 1 < names.size(); i += 2)
        if (Text(Resolve(names[i])) == key) return &Resolve(names[i + 1]);
    }
    if (node.contains("/Kids") && Resolve(node["/Kids"]).is_array())
      for (const auto& kid : Resolve(node["/Kids"]))
        if (const nlohmann::json* found = LookUpName(Resolve(kid), key, depth + 1)) return found;
    return nullptr;
  }

  nlohmann::json objects_;
  std::vector<std::string> pages_;
  std::map<std::string, int> pageIndex_;
};

}  // namespace mira::testkit
