// What `qpdf --json=2` lists of a PDF's objects, for corpus tests that pick their cases from the
// reference tool's view of a file.
#pragma once

#include "testkit/Process.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace mira::testkit {

// The object numbers (as text) that the dictionaries of the PDF at `pdf` refer to under any of
// `keys` ("/FontFile", ...), in qpdf's order; none when qpdf cannot list the file.
inline std::vector<std::string> QpdfObjectsUnder(const std::string& pdf, std::initializer_list<const char*> keys) {
  const auto r = RunProcess({"qpdf", "--json=2", pdf}, 60);
  std::vector<std::string> out;
  if (r.exit_code != 0 && r.exit_code != 3) return out;
  const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("qpdf") || j["qpdf"].size() < 2) return out;
  const std::regex reference(R"((\d+) (\d+) R)");
  for (const auto& [key, obj] : j["qpdf"][1].items()) {
    if (!obj.contains("value") || !obj["value"].is_object()) continue;
    for (const char* name : keys) {
      if (obj["value"].contains(name) && obj["value"][name].is_string()) {
        std::smatch m;
        const std::string ref = obj["value"][name].get<std::string>();
        if (std::regex_match(ref, m, reference)) out.push_back(m[1]);
      }
    }
  }
  return out;
}

}  // namespace mira::testkit
