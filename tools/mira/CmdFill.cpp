// mira fill: sets the values of text fields, combo boxes and list boxes, writes the appearance of
// every widget of each field, and saves the change as an incremental update into OUT. A list box
// takes the option whose export value (or, without one, whose text) is VALUE; NAME given again
// adds options to a list that allows several.
//
//   filled: NAME                     the value is set and every widget shows it
//   filled: NAME (appearance left to the reader)
//                                    the value is set, but a widget's appearance could not be
//                                    written (its font cannot show the text, or a list has no rows
//                                    to redraw); the form is marked /NeedAppearances true so that
//                                    readers draw it themselves
//   skipped: NAME (KIND)             a field of another kind (or read-only), left as it was
#include "Command.h"
#include "DocumentSecurity.h"
#include "GreedyLineSplitter.h"
#include "LayerDocument.h"
#include "OutputFile.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFTextBasedFieldLayout.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/security/SecurityHandler.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mira {
namespace {

constexpr const char* kCommand = "fill";
// Filling forms is allowed by either permission bit.
constexpr int32_t kAnnotatePermission = 32;
constexpr int32_t kFillFormsPermission = 256;

const char* KindName(int kind) {
  switch (kind) {
    case zqdoc::kFieldCheckBox: return "check box";
    case zqdoc::kFieldRadioButton: return "radio button";
    case zqdoc::kFieldPushButton: return "push button";
    default: return "other";
  }
}


constexpr int32_t kFlagMultiSelect = 0x200000;

// The option indices of a list box that VALUEs select, in the order given; an error text for a
// value no option has.
std::vector<int> ListBoxSelection(vellodoc::PDFField& field, const std::string& name, const std::vector<std::string>& values,
                                  std::string& error) {
  std::vector<int> selected;
  const int count = std::max(0, field.getArrayLength(zq::String("Opt"), true));
  for (const std::string& value : values) {
    int found = -1;
    for (int m = 0; m < count && found < 0; ++m) {
      const std::string element = "Opt /" + std::to_string(m);
      const int kind = field.getPropertyType(zq::String(element.c_str()), true);
      // An export value pair is matched by its export value, a plain option by its text.
      const std::string key = kind == velloria::pdf::store::kArrayTag ? element + " /0" : element;
      if (field.getPropertyType(zq::String(key.c_str()), true) != velloria::pdf::store::kStringTag) continue;
      if (field.getStringProperty(zq::String(key.c_str()), true).view() == value) found = m;
    }
    if (found < 0) {
      error = "the list box \"" + name + "\" has no option \"" + value + "\"";
      return {};
    }
    if (std::find(selected.begin(), selected.end(), found) == selected.end()) selected.push_back(found);
  }
  return selected;
}

// /V (the export value, or an array of them for several) and /I (the sorted indices) at `prefix`.
bool WriteSelection(vellodoc::PDFField& target, const std::string& prefix, const std::vector<std::string>& values,
                    const std::vector<int>& indices) {
  const std::string v = prefix + "V", i = prefix + "I";
  bool ok = true;
  target.deleteProperty(zq::String(v.c_str()));
  if (values.size() == 1) {
    ok = target.setStringProperty(zq::String(v.c_str()), zq::String(values[0].data(), values[0].size()));
  } else {
    ok = target.ensureArrayProperty(zq::String(v.c_str()), false, false);
    for (size_t k = 0; ok && k < values.size(); ++k)
      ok = target.setStringProperty(zq::String((v + " /" + std::to_string(k)).c_str()),
                                    zq::String(values[k].data(), values[k].size()));
  }
  std::vector<int> sorted = indices;
  std::sort(sorted.begin(), sorted.end());
  target.deleteProperty(zq::String(i.c_str()));
  ok = ok && target.ensureArrayProperty(zq::String(i.c_str()), false, false);
  for (size_t k = 0; ok && k < sorted.size(); ++k)
    ok = target.setIntegerProperty(zq::String((i + " /" + std::to_string(k)).c_str()), sorted[k]);
  return ok;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"-o"}), {});
  if (!args.ok()) return UsageError(kCommand, args.error());
  if (args.positional().size() < 2) return UsageError(kCommand, "expected FILE and at least one NAME=VALUE");
  const std::string& path = args.positional()[0];
  std::vector<std::pair<std::string, std::string>> assignments;
  for (size_t i = 1; i < args.positional().size(); ++i) {
    const std::string& a = args.positional()[i];
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return UsageError(kCommand, "expected NAME=VALUE, got \"" + a + "\"");
    assignments.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  const auto output = args.value("-o");
  if (!output || output->empty()) return UsageError(kCommand, "expected -o OUT");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError(kCommand, password_error);
  if (std::string why; !OutputMayBeReplaced(*output, false, why))
    return Fail(kCommand, kExitFailed, why + "; " + path + " is unchanged");

  LayerDocument doc(kCommand, path, password);
  if (!doc.ok()) return doc.exit_code();
  auto* document = dynamic_cast<vellodoc::PDFDocument*>(&doc.document());
  if (!document || !document->store()) return Fail(kCommand, kExitFailed, path + ": no form support");
  auto* manager = static_cast<vellodoc::PDFFieldManager*>(document->getFieldManager());
  if (!manager) return Fail(kCommand, kExitFailed, path + ": no form support");
  vellodoc::EngineEntry entry;
  if (const auto* security = document->store()->security_handler();
      security && (security->GetPermissions() & (kAnnotatePermission | kFillFormsPermission)) == 0)
    return Fail(kCommand, kExitFailed, path + ": the document does not permit filling in forms");
  InstallGreedyLineSplitter();

  // Every name is checked before anything changes, and so is every option of a list box.
  std::vector<std::shared_ptr<zqdoc::Field>> fields;
  std::map<std::string, std::vector<std::string>> listValues;
  std::map<std::string, std::vector<int>> listSelections;
  for (const auto& [name, value] : assignments) {
    std::shared_ptr<zqdoc::Field> field = manager->getFieldByName(zq::String(name.data(), name.size()), nullptr);
    if (!field) return Fail(kCommand, kExitFailed, path + ": no field named \"" + name + "\"; " + path + " is unchanged");
    if (field->getFieldType() == zqdoc::kFieldListBox) listValues[name].push_back(value);
    fields.push_back(std::move(field));
  }
  for (size_t i = 0; i < assignments.size(); ++i) {
    const std::string& name = assignments[i].first;
    const auto values = listValues.find(name);
    if (values == listValues.end() || listSelections.count(name)) continue;
    auto& field = static_cast<vellodoc::PDFField&>(*fields[i]);
    if (values->second.size() > 1 && !(field.getIntegerProperty(zq::String("Ff"), 0, true) & kFlagMultiSelect))
      return Fail(kCommand, kExitFailed, path + ": the list box \"" + name + "\" allows one selection; " + path + " is unchanged");
    std::string error;
    std::vector<int> selected = ListBoxSelection(field, name, values->second, error);
    if (!error.empty()) return Fail(kCommand, kExitFailed, path + ": " + error + "; " + path + " is unchanged");
    listSelections[name] = std::move(selected);
  }

  // One walk over the widgets of every page, grouped by the names asked for.
  std::map<std::string, std::vector<std::shared_ptr<vellodoc::PDFField>>> widgetsByName;
  for (const auto& assignment : assignments) widgetsByName[assignment.first];
  manager->forEachWidgetField([&](vellodoc::PDFField& widget) {
    const auto it = widgetsByName.find(widget.getFullyQualifiedName());
    if (it != widgetsByName.end()) it->second.push_back(widget.shared_from_this());
    return true;
  });

  std::vector<std::string> report;
  bool needAppearances = false;
  for (size_t i = 0; i < assignments.size(); ++i) {
    const auto& [name, value] = assignments[i];
    auto& field = static_cast<vellodoc::PDFField&>(*fields[i]);
    const int kind = field.getFieldType();
    if (kind == zqdoc::kFieldListBox) {
      // Every value of the name is taken at its first occurrence.
      const auto selection = listSelections.find(name);
      if (selection == listSelections.end()) continue;
      if (field.isReadOnly()) {
        report.push_back("skipped: " + name + " (read-only)");
        listSelections.erase(selection);
        continue;
      }
      const std::vector<std::string>& values = listValues[name];
      const std::vector<std::shared_ptr<vellodoc::PDFField>>& widgets = widgetsByName[name];
      bool set = widgets.empty() ? WriteSelection(field, "", values, selection->second) : true;
      for (const auto& widget : widgets) {
        const bool named = widget->getPropertyType(zq::String("T"), false) != 0;
        set = set && WriteSelection(*widget, named ? "" : "Parent /", values, selection->second);
      }
      if (!set) {
        LogDocumentErrors(*document);
        return Fail(kCommand, kExitFailed, path + ": the value of \"" + name + "\" could not be set; " + path + " is unchanged");
      }
      std::string indices;
      for (const int m : selection->second) {
        if (!indices.empty()) indices.push_back(',');
        indices.append(std::to_string(m));
      }
      bool shown = true;
      for (const auto& widget : widgets)
        shown = widget->generateAppearance(zq::String(indices.data(), indices.size()), nullptr) != 0 && shown;
      report.push_back("filled: " + name + (shown ? "" : " (appearance left to the reader)"));
      needAppearances = needAppearances || !shown;
      listSelections.erase(selection);
      continue;
    }
    if (kind != zqdoc::kFieldText && kind != zqdoc::kFieldComboBox) {
      report.push_back("skipped: " + name + " (" + KindName(kind) + ")");
      continue;
    }
    if (field.isReadOnly()) {
      report.push_back("skipped: " + name + " (read-only)");
      continue;
    }
    const zq::String text(value.data(), value.size());
    // The widgets of the field, on every page; fields that share the name take the value too.
    const std::vector<std::shared_ptr<vellodoc::PDFField>>& widgets = widgetsByName[name];
    // The value belongs to the terminal field: the widget itself when it carries the name, else
    // its parent.
    bool set = widgets.empty() ? field.setStringProperty(zq::String("V"), text) : true;
    for (const auto& widget : widgets) {
      const bool named = widget->getPropertyType(zq::String("T"), false) != 0;
      set = set && widget->setStringProperty(zq::String(named ? "V" : "Parent /V"), text);
    }
    if (!set) {
      LogDocumentErrors(*document);
      return Fail(kCommand, kExitFailed, path + ": the value of \"" + name + "\" could not be set; " + path + " is unchanged");
    }
    bool shown = true;
    for (const auto& widget : widgets) shown = widget->generateAppearance(text, nullptr) != 0 && shown;
    if (!shown) needAppearances = true;
    report.push_back("filled: " + name + (shown ? "" : " (appearance left to the reader)"));
  }
  if (needAppearances) {
    velloria::pdf::store::Dictionary catalog = velloria::pdf::document::GetCatalog(*document->store());
    if (!catalog.Get("AcroForm").IsDictionary()) catalog.Remove("AcroForm");
    catalog.GetOrCreateDictionary("AcroForm").SetBoolean("NeedAppearances", true);
  }
  if (!document->saveAsPDF(output->c_str()))
    return Fail(kCommand, kExitFailed, *output + ": cannot save: " + FailureReason(*document) + "; " + path + " is unchanged");
  for (const std::string& line : report) std::printf("%s\n", line.c_str());
  std::printf("output: %s\n", output->c_str());
  return kExitOk;
}

CommandRegistrar reg({"fill", "set text fields, combo boxes and list boxes and write their appearances, as an incremental update",
                      "mira fill [--password PW|--password-file F] FILE NAME=VALUE... -o OUT\n"
                      "  NAME is the field's fully qualified name (as `mira fields` prints it). Text\n"
                      "  fields and combo boxes get the value and new appearances; a list box selects\n"
                      "  the option whose export value (or text) is VALUE, and NAME repeated selects\n"
                      "  more where the list allows it; other kinds are skipped. A value the field's font cannot show is set, and the form is marked\n"
                      "  for readers to draw it. OUT may be FILE itself.",
                      Run});

}  // namespace
}  // namespace mira
