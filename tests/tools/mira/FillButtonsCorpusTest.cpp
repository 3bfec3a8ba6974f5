// `mira fill` on every check box and radio group of the corpus forms, as qpdf reads the result: a
// check box turned on has /V equal to its on-state and /AS on every widget sharing it, turned off
// it has no /V and every widget off; each state of a radio group in turn leaves on exactly the
// widgets with that on-state and the group's /V equal to it.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// One button field of a form as qpdf shows it: its widgets' objects and on-states, its values by
// state name (an export value where /Opt gives one, else the state name itself).
struct ButtonField {
  bool radio = false;
  std::vector<std::string> widgets;   // annotation objects ("21 0 R")
  std::vector<std::string> onStates;  // per widget
  std::map<std::string, std::string> valueOf;
  std::vector<std::string> exportValues;  // string entries of /Opt

  // The state a committed value selects: the position of the first export value equal to it, or
  // the value itself without export values.
  std::string stateFor(const std::string& value) const {
    if (exportValues.empty()) return value;
    const auto it = std::find(exportValues.begin(), exportValues.end(), value);
    return it == exportValues.end() ? "Off" : std::to_string(it - exportValues.begin());
  }
};

json QpdfJson(const CorpusFile& file, const fs::path& path) {
  std::vector<std::string> args = {"qpdf", "--json", "--json-key=acroform", "--json-key=qpdf"};
  if (!file.password().empty()) args.push_back("--password=" + file.password());
  args.push_back(path.string());
  const ProcessResult r = RunProcess(args, 120);
  if (r.exit_code != 0 && r.exit_code != 3) return json();
  return json::parse(r.out, nullptr, false);
}

// An object's value, following a reference ("12 0 R").
const json* Resolve(const json& objects, const json& value) {
  if (value.is_string()) {
    const std::string ref = value.get<std::string>();
    if (ref.size() > 2 && ref.compare(ref.size() - 2, 2, " R") == 0) {
      const auto it = objects.find("obj:" + ref);
      if (it == objects.end()) return nullptr;
      return it->contains("value") ? &(*it)["value"] : nullptr;
    }
  }
  return &value;
}

// The on-state among the normal appearance keys; "" when there is none or when it depends on the
// keys' order in the file (qpdf lists them sorted): several keys neither "Yes..." nor "Off...".
std::string OnState(const json& objects, const std::string& widget) {
  const json* w = Resolve(objects, json(widget));
  if (!w || !w->is_object() || !w->contains("/AP")) return "";
  const json* ap = Resolve(objects, (*w)["/AP"]);
  if (!ap || !ap->is_object() || !ap->contains("/N")) return "";
  const json* n = Resolve(objects, (*ap)["/N"]);
  if (!n || !n->is_object()) return "";
  std::vector<std::string> others;
  for (const auto& [key, _] : n->items()) {
    const std::string k = key.substr(1);
    if (k.compare(0, 3, "Yes") == 0) return k;
    if (k.compare(0, 3, "Off") != 0) others.push_back(k);
  }
  return others.size() == 1 ? others[0] : "";
}

// The check boxes and radio groups `mira fill` may set: neither read-only nor push buttons, with a
// name the command line can carry and an on-state on every widget.
std::map<std::string, ButtonField> Buttons(const json& j) {
  std::map<std::string, ButtonField> out;
  std::set<std::string> left;
  if (!j.is_object() || !j.contains("acroform") || !j.contains("qpdf")) return out;
  const json& objects = j["qpdf"][1];
  for (const json& f : j["acroform"].value("fields", json::array())) {
    if (f.value("fieldtype", "") != "/Btn") continue;
    const std::string name = f.value("fullname", "");
    const long flags = f.value("fieldflags", 0L);
    if ((flags & 0x10001) || name.empty() || name.find_first_of("\\=") != std::string::npos) left.insert(name);
    const std::string widget = f["annotation"].value("object", "");
    const std::string on = OnState(objects, widget);
    if (on.empty()) left.insert(name);
    // Left out as well: a widget its field lists without the widget naming it as /Parent.
    const std::string fieldObject = f.value("object", "");
    if (fieldObject != widget) {
      const json* w = Resolve(objects, json(widget));
      if (!w || !w->is_object() || !w->contains("/Parent") || (*w)["/Parent"] != json(fieldObject)) left.insert(name);
    }
    ButtonField& b = out[name];
    b.radio = (flags & 0x8000) != 0;
    b.widgets.push_back(widget);
    b.onStates.push_back(on);
    // Export values: the string entries of the field's /Opt, by position.
    const json* field = Resolve(objects, f["object"]);
    for (int hops = 0; field && field->is_object() && !field->contains("/Opt") && field->contains("/Parent") && hops < 8; ++hops)
      field = Resolve(objects, (*field)["/Parent"]);
    std::vector<std::string> opt;
    if (field && field->is_object() && field->contains("/Opt")) {
      const json* array = Resolve(objects, (*field)["/Opt"]);
      for (const json& e : array && array->is_array() ? *array : json::array()) {
        const json* s = Resolve(objects, e);
        if (s && s->is_string() && s->get<std::string>().compare(0, 2, "u:") == 0) opt.push_back(s->get<std::string>().substr(2));
      }
    }
    b.exportValues = opt;
    if (opt.empty()) {
      b.valueOf[on] = on;
    } else if (on.find_first_not_of("0123456789") == std::string::npos && std::stoul(on) < opt.size()) {
      b.valueOf[on] = opt[std::stoul(on)];
    } else {
      left.insert(name);
    }
  }
  for (const std::string& name : left) out.erase(name);
  return out;
}

// Page `page` (from 1) of `pdf` as pdftoppm draws it at 150 dpi: the bytes of its PPM file.
std::string PageAt150(const fs::path& pdf, int page, const fs::path& stem) {
  const std::string p = std::to_string(page);
  const ProcessResult r = RunProcess({"pdftoppm", "-r", "150", "-f", p, "-l", p, "-singlefile", pdf.string(), stem.string()}, 120);
  if (r.exit_code != 0) return "";
  std::ifstream in(stem.string() + ".ppm", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels whose channels differ by more than a rounding step.
size_t DifferentPixels(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3) {
    bool differs = false;
    for (size_t c = 0; c < 3; ++c) differs = differs || std::abs(static_cast<uint8_t>(a[i + c]) - static_cast<uint8_t>(b[i + c])) > 8;
    n += differs;
  }
  return n;
}

// Draws the filled file and a copy of the original in which qpdf alone set the expected /AS of every
// widget and /V of every field: the pages agree, so each widget shows the appearance of its state and
// nothing else moved.
void ExpectDrawnAsTheStatesAlone(const CorpusFile& file, const json& original, const fs::path& filled,
                                 const std::map<std::string, std::string>& expectedAs,
                                 const std::map<std::string, std::string>& expectedV, const std::set<int>& pages,
                                 const fs::path& dir) {
  json changed = json::object();
  const json& objects = original["qpdf"][1];
  auto entry = [&](const std::string& object) -> json& {
    const std::string key = "obj:" + object;
    if (!changed.contains(key)) changed[key] = objects.at(key);
    return changed[key]["value"];
  };
  for (const auto& [object, as] : expectedAs) entry(object)["/AS"] = as;
  // Readers draw radio buttons from the field's value too: the copy carries the value as well.
  for (const auto& [object, v] : expectedV) {
    if (v.empty()) {
      entry(object).erase("/V");
    } else {
      entry(object)["/V"] = v;
    }
  }
  const fs::path update = dir / "states.json", reference = dir / "reference.pdf";
  std::ofstream(update) << json{{"qpdf", json::array({original["qpdf"][0], changed})}}.dump();
  const ProcessResult r = RunProcess({"qpdf", file.path.string(), "--update-from-json=" + update.string(), reference.string()});
  ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
  for (const int page : pages) {
    const std::string want = PageAt150(reference, page, dir / "want");
    const std::string got = PageAt150(filled, page, dir / "got");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(DifferentPixels(want, got), 0u) << "page " << page;
  }
}

TEST(FillButtonsCorpusTest, EveryCheckBoxAndRadioGroupTakesEachState) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  ScratchDir dir("mira-fill-buttons-");
  std::set<std::string> reached;
  auto forms = CorpusSweep([](const CorpusFile& f) { return f.facts.value("acroform_fields", 0) > 0; });
  // The button forms named here are taken whatever the sweep's share.
  for (const CorpusFile& f : Corpus()) {
    if ((f.rel == "qpdf/button-set.pdf" || f.rel == "qpdf/field-types.pdf" || f.rel == "pdfjs/js-buttons.pdf") &&
        std::find(forms.begin(), forms.end(), &f) == forms.end())
      forms.push_back(&f);
  }
  for (const CorpusFile* form : forms) {
    const CorpusFile& file = *form;
    const json original = QpdfJson(file, file.path);
    const auto buttons = Buttons(original);
    if (buttons.empty()) continue;
    // The forms named above are also drawn, each round against qpdf's copy with the states set.
    const bool draw = HaveTool("pdftoppm") && file.password().empty() &&
                      (file.rel == "qpdf/button-set.pdf" || file.rel == "qpdf/field-types.pdf" || file.rel == "pdfjs/js-buttons.pdf");
    std::map<std::string, int> pageOf;  // widget object to page
    std::map<std::string, std::set<std::string>> fieldObjects;  // name to its field objects
    for (const json& f : original["acroform"].value("fields", json::array())) {
      pageOf[f["annotation"].value("object", "")] = f.value("pageposfrom1", 0);
      // The value lies on the object carrying the name: a kid without /T takes its parent's.
      std::string holder = f.value("object", "");
      const json* o = Resolve(original["qpdf"][1], json(holder));
      if (o && o->is_object() && !o->contains("/T") && f.contains("parent") && f["parent"].is_string())
        holder = f["parent"].get<std::string>();
      fieldObjects[f.value("fullname", "")].insert(holder);
    }
    // Round r: check boxes on in even rounds and off in odd ones; each radio group its r-th state.
    size_t rounds = 2;
    std::map<std::string, std::vector<std::string>> statesOf;
    for (const auto& [name, b] : buttons) {
      std::vector<std::string>& states = statesOf[name];
      // The values the states stand for, each once: states sharing an export value are reached by
      // the first of them.
      for (const std::string& s : b.onStates) {
        const std::string first = b.stateFor(b.valueOf.at(s));
        if (std::find(states.begin(), states.end(), first) == states.end()) states.push_back(first);
      }
      if (b.radio) rounds = std::max(rounds, states.size());
    }
    for (size_t round = 0; round < rounds; ++round) {
      SCOPED_TRACE(file.rel + " round " + std::to_string(round));
      std::map<std::string, std::string> chosen;  // name to state ("Off" for none)
      std::vector<std::string> args = {MiraPath(), "fill"};
      if (!file.password().empty()) args.insert(args.end(), {"--password", file.password()});
      args.push_back(file.path.string());
      for (const auto& [name, b] : buttons) {
        const std::vector<std::string>& states = statesOf[name];
        std::string state;
        if (!b.radio) {
          state = round % 2 == 0 ? states[0] : "Off";
        } else if (round < states.size()) {
          state = states[round];
        } else {
          continue;
        }
        chosen[name] = state;
        args.push_back(name + "=" + (state == "Off" || b.exportValues.empty() ? state : b.exportValues[std::stoul(state)]));
      }
      const fs::path out = dir.path / "out.pdf";
      args.insert(args.end(), {"-o", out.string()});
      const ProcessResult r = RunProcess(args, 120);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      for (const auto& [name, _] : chosen) EXPECT_NE(r.out.find("filled: " + name + "\n"), std::string::npos) << name;
      const json after = QpdfJson(file, out);
      ASSERT_TRUE(after.is_object());
      // Every widget of a chosen name, as qpdf lists them.
      std::map<std::string, std::vector<std::pair<std::string, std::string>>> states;  // name to (AS, V)
      for (const json& f : after["acroform"].value("fields", json::array())) {
        const std::string name = f.value("fullname", "");
        if (!chosen.count(name)) continue;
        const std::string v = f.contains("value") && f["value"].is_string() ? f["value"].get<std::string>() : "";
        states[name].emplace_back(f["annotation"].value("appearancestate", ""), v);
      }
      std::map<std::string, std::string> expectedAs, expectedV;
      std::set<int> pages;
      for (const auto& [name, state] : chosen) {
        SCOPED_TRACE(name + "=" + state);
        const ButtonField& b = buttons.at(name);
        const bool anyLit = std::find(b.onStates.begin(), b.onStates.end(), state) != b.onStates.end();
        for (const std::string& object : fieldObjects[name]) expectedV[object] = anyLit ? "/" + state : "";
        for (size_t w = 0; w < b.widgets.size(); ++w) {
          expectedAs[b.widgets[w]] = b.onStates[w] == state ? "/" + state : "/Off";
          pages.insert(pageOf[b.widgets[w]]);
        }
        ASSERT_EQ(states[name].size(), b.onStates.size());
        // A state no widget has leaves the group off.
        const bool shown = std::find(b.onStates.begin(), b.onStates.end(), state) != b.onStates.end();
        for (size_t w = 0; w < b.onStates.size(); ++w) {
          const bool lit = b.onStates[w] == state;
          EXPECT_EQ(states[name][w].first, lit ? "/" + state : "/Off") << b.widgets[w];
          EXPECT_EQ(states[name][w].second, shown ? "/" + state : "") << b.widgets[w];
        }
      }
      if (draw) ExpectDrawnAsTheStatesAlone(file, original, out, expectedAs, expectedV, pages, dir.path);
      reached.insert(file.rel);
    }
  }
  for (const char* named : {"qpdf/button-set.pdf", "qpdf/field-types.pdf", "pdfjs/js-buttons.pdf"})
    EXPECT_TRUE(reached.count(named)) << named;
}

}  // namespace
}  // namespace mira::testkit
