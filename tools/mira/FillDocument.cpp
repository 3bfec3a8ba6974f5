/*
 * Carries NAME=VALUE assignments from the command line into a document's form fields. ParseRequest
 * fills a Request, which DocumentFill keeps by reference along with the document, so both must
 * outlive it. After checkPermission(), check() resolves the names and fills fields_ and the maps
 * keyed by name that the later methods read. route() then tells the caller which way each
 * assignment goes, fillOnDocumentLayer() writes values and notes missing appearances, and finish()
 * turns that note into a flag in the document.
 */
#include "FillDocument.h"

#include "Command.h"
#include "LayerDocument.h"
#include "OutputFile.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/security/SecurityHandler.h"

#include <algorithm>

namespace mira::fill {
namespace {

// Filling forms is allowed by either permission bit.
constexpr int32_t kAnnotatePermission = 32;
// In the one-based bit count of the PDF format, 32 is bit 6 and 256 is bit 9.
constexpr int32_t kFillFormsPermission = 256;
// Bit 22 of the choice field flags in /Ff.
constexpr int32_t kFlagMultiSelect = 0x200000;

zq::String Text(const std::string& s) { return zq::String(s.data(), s.size()); }

// The option indices of a list box that VALUEs select, in the order given; an error text for a
// value no option has. An option is named by its export value (its text when it has none); with
// `byText`, as the forms model commits a value, also by the text shown of a pair.
std::vector<int> ListBoxSelection(vellodoc::PDFField& field, const std::string& name, const std::vector<std::string>& values,
                                  bool byText, std::string& error) {
  std::vector<int> selected;
  // A negative length counts as no options, so every value is then refused.
  const int count = std::max(0, field.getArrayLength(zq::String("Opt"), true));
  for (const std::string& value : values) {
    int found = -1;
    // The first match wins. With the pairs (1, One) and (2, Two), the value "2" is compared with
    // "Opt /0 /0" and then "Opt /1 /0", and gives index 1.
    for (int m = 0; m < count && found < 0; ++m) {
      const std::string element = "Opt /" + std::to_string(m);
      const int kind = field.getPropertyType(zq::String(element.c_str()), true);
      // An export value pair is matched by its export value, a plain option by its text.
      const std::string key = kind == velloria::pdf::store::kArrayTag ? element + " /0" : element;
      if (field.getPropertyType(zq::String(key.c_str()), true) != velloria::pdf::store::kStringTag) continue;
      if (field.getStringProperty(zq::String(key.c_str()), true).view() == value) found = m;
    }
    // Shown texts are tried only after no export value in the whole list matched. With the pairs
    // (A, B) and (B, C), the value "B" therefore selects index 1, not 0.
    for (int m = 0; byText && m < count && found < 0; ++m) {
      const zq::String text(("Opt /" + std::to_string(m) + " /1").c_str());
      if (field.getPropertyType(text, true) == velloria::pdf::store::kStringTag &&
          field.getStringProperty(text, true).view() == value)
        found = m;
    }
    // One unknown value rejects the whole selection; callers must look at the error text, because
    // an empty result alone could also mean that no values were given.
    if (found < 0) {
      error = "the list box \"" + name + "\" has no option \"" + value + "\"";
      return {};
    }
    // Two values that name the same option give one index, so the result can be shorter than the
    // list of values.
    if (std::find(selected.begin(), selected.end(), found) == selected.end()) selected.push_back(found);
  }
  return selected;
}

// /V (the export value, or an array of them for several) and /I (the sorted indices) at `prefix`.
bool WriteSelection(vellodoc::PDFField& target, const std::string& prefix, const std::vector<std::string>& values,
                    const std::vector<int>& indices) {
  const std::string v = prefix + "V", i = prefix + "I";
  bool ok = true;
  // The old entry is removed first, so an earlier array leaves nothing behind when a single string
  // replaces it, and the other way round.
  target.deleteProperty(zq::String(v.c_str()));
  if (values.size() == 1) {
    ok = target.setStringProperty(zq::String(v.c_str()), Text(values[0]));
  } else {
    ok = target.ensureArrayProperty(zq::String(v.c_str()), false, false);
    for (size_t k = 0; ok && k < values.size(); ++k)
      ok = target.setStringProperty(zq::String((v + " /" + std::to_string(k)).c_str()), Text(values[k]));
  }
  // PDF wants /I in ascending order, so a copy is sorted: a selection of 3, 1 is written as 1, 3
  // while the caller keeps its own order.
  std::vector<int> sorted = indices;
  std::sort(sorted.begin(), sorted.end());
  target.deleteProperty(zq::String(i.c_str()));
  ok = ok && target.ensureArrayProperty(zq::String(i.c_str()), false, false);
  for (size_t k = 0; ok && k < sorted.size(); ++k)
    ok = target.setIntegerProperty(zq::String((i + " /" + std::to_string(k)).c_str()), sorted[k]);
  return ok;
}

// A widget's on-state name among the keys of its normal appearances, as the button field finds it:
// the first key starting "Yes", else the last key not starting "Off"; empty when there is none.
std::string OnState(vellodoc::PDFField& widget) {
  // Keys "Off" and "On" give "On"; as soon as a key such as "Yes_1" turns up, it is returned
  // whatever came before it. Both tests look at the first three characters only.
  const zq::String normal("AP /N");
  std::string found;
  const int n = widget.getPropertyCount(normal, false);
  for (int i = 0; i < n; ++i) {
    const zq::String key = widget.getPropertyKey(normal, i, false);
    if (key.isNull()) continue;
    const std::string_view k = key.view();
    if (k.substr(0, 3) == "Yes") return std::string(k);
    if (k.substr(0, 3) != "Off") found = std::string(k);
  }
  return found;
}

// Whether VALUE names a state a check box or radio group can take: "Off", the on-state of one of
// its widgets, or one of the field's export values (string entries of /Opt).
bool ButtonHasState(vellodoc::PDFField& field, const std::vector<std::shared_ptr<vellodoc::PDFField>>& widgets,
                    const std::string& value) {
  // "Off" is accepted before any lookup, so a button can be cleared even when it has neither
  // export values nor appearances.
  if (value == "Off") return true;
  const int count = std::max(0, field.getArrayLength(zq::String("Opt"), true));
  bool exportValues = false;
  for (int m = 0; m < count; ++m) {
    const zq::String key(("Opt /" + std::to_string(m)).c_str());
    // Entries that are not strings are passed over without setting exportValues; an /Opt holding
    // no strings leaves the decision to the widgets' on-states.
    if (field.getPropertyType(key, true) != velloria::pdf::store::kStringTag) continue;
    exportValues = true;
    if (field.getStringProperty(key, true).view() == value) return true;
  }
  // With export values the on-states are their positions ("0", "1", ...), which are not values.
  if (exportValues) return false;
  for (const auto& widget : widgets) {
    const std::string on = OnState(*widget);
    // The test for an empty name keeps an empty VALUE from matching a widget that has no on-state.
    if (!on.empty() && on == value) return true;
  }
  return false;
}

}  // namespace

// Names only the button kinds, the ones check() and skippedLine() have to name in their messages;
// text and choice fields are reported there as read-only instead.
const char* KindName(int kind) {
  switch (kind) {
    case zqdoc::kFieldCheckBox: return "check box";
    case zqdoc::kFieldRadioButton: return "radio button";
    case zqdoc::kFieldPushButton: return "push button";
    default: return "other";
  }
}

// Text fields are left out, so route() sends them to the document layer with or without --raw,
// while combo and list boxes go there only with --raw.
bool TakenByFormsModel(int kind) {
  switch (kind) {
    case zqdoc::kFieldCheckBox:
    case zqdoc::kFieldRadioButton:
    case zqdoc::kFieldComboBox:
    case zqdoc::kFieldListBox:
      return true;
    default:
      return false;
  }
}

// An empty optional means success; a value is the exit code of an error that has already been
// reported.
std::optional<int> ParseRequest(const std::vector<std::string>& argv, Request& request) {
  Args args(argv, DocumentOptions({"-o"}), {"--raw", "--scripts"});
  if (!args.ok()) return UsageError(kCommand, args.error());
  if (args.positional().size() < 2) return UsageError(kCommand, "expected FILE and at least one NAME=VALUE");
  request.path = args.positional()[0];
  for (size_t i = 1; i < args.positional().size(); ++i) {
    const std::string& a = args.positional()[i];
    // The first equals sign splits the argument: "a=b=c" sets a to "b=c", "a=" gives a an empty
    // value, and "=b" is refused for its empty name.
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return UsageError(kCommand, "expected NAME=VALUE, got \"" + a + "\"");
    request.assignments.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  const auto output = args.value("-o");
  if (!output || output->empty()) return UsageError(kCommand, "expected -o OUT");
  request.output = *output;
  request.raw = args.flag("--raw");
  request.scripts = args.flag("--scripts");
  // Scripts run in the forms model, and --raw routes nothing there.
  if (request.raw && request.scripts) return UsageError(kCommand, "--raw and --scripts exclude each other");
  std::string password_error;
  request.password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError(kCommand, password_error);
  // The output is tested here, before any document is opened, so a refusal costs no filling work.
  if (std::string why; !OutputMayBeReplaced(request.output, false, why))
    return Fail(kCommand, kExitFailed, why + "; " + request.path + " is unchanged");
  return std::nullopt;
}

// The manager may be null. checkPermission() tests for that, and check() uses the pointer without
// testing, so the permission check has to come first.
DocumentFill::DocumentFill(vellodoc::PDFDocument& document, const Request& request)
    : document_(document),
      manager_(static_cast<vellodoc::PDFFieldManager*>(document.getFieldManager())),
      request_(request) {}

DocumentFill::~DocumentFill() = default;

std::string DocumentFill::checkPermission() const {
  if (!document_.store() || !manager_) return request_.path + ": no form support";
  // One of the two bits is enough, and a document without a security handler is not restricted.
  if (const auto* security = document_.store()->security_handler();
      security && (security->GetPermissions() & (kAnnotatePermission | kFillFormsPermission)) == 0)
    return request_.path + ": the document does not permit filling in forms";
  return {};
}

// Works in passes, each needing the one before: names to fields, list box values to indices, names
// to widgets, then button states. The first error ends it. Call it once, since a second run would
// append to fields_ and listValues_ again.
std::string DocumentFill::check() {
  const std::string& path = request_.path;
  const std::string unchanged = "; " + path + " is unchanged";
  for (const auto& [name, value] : request_.assignments) {
    std::shared_ptr<zqdoc::Field> field = manager_->getFieldByName(Text(name), nullptr);
    if (!field) return path + ": no field named \"" + name + "\"" + unchanged;
    if (field->getFieldType() == zqdoc::kFieldListBox) listValues_[name].push_back(value);
    // One field is added per assignment, repeated names included, so an index means the same in
    // fields_ and in request_.assignments.
    fields_.push_back(std::move(field));
  }
  for (size_t i = 0; i < request_.assignments.size(); ++i) {
    const std::string& name = request_.assignments[i].first;
    const auto values = listValues_.find(name);
    // Only list boxes have an entry in listValues_. A name already in listSelections_ was settled
    // at its first occurrence, with all its values together.
    if (values == listValues_.end() || listSelections_.count(name)) continue;
    auto& field = static_cast<vellodoc::PDFField&>(*fields_[i]);
    // For example, "c=red c=blue" puts two values under c and needs the multiple selection flag.
    if (values->second.size() > 1 && !(field.getIntegerProperty(zq::String("Ff"), 0, true) & kFlagMultiSelect))
      return path + ": the list box \"" + name + "\" allows one selection" + unchanged;
    std::string error;
    std::vector<int> selected = ListBoxSelection(field, name, values->second, !request_.raw, error);
    if (!error.empty()) return path + ": " + error + unchanged;
    listSelections_[name] = std::move(selected);
  }

  // One walk over the widgets of every page, grouped by the names asked for.
  for (const auto& assignment : request_.assignments) widgetsByName_[assignment.first];
  // The names were entered with empty lists just above, so the lookup drops the widgets of other
  // fields, and a name without widgets still has an entry for widgets() to find.
  manager_->forEachWidgetField([&](vellodoc::PDFField& widget) {
    const auto it = widgetsByName_.find(widget.getFullyQualifiedName());
    if (it != widgetsByName_.end()) it->second.push_back(widget.shared_from_this());
    return true;
  });

  // A check box or radio group takes only a state it has.
  if (!request_.raw) {
    for (size_t i = 0; i < request_.assignments.size(); ++i) {
      const auto& [name, value] = request_.assignments[i];
      auto& field = static_cast<vellodoc::PDFField&>(*fields_[i]);
      const int kind = field.getFieldType();
      // Fields that route() will skip are not checked, so a read-only button with an unknown state
      // gives a "skipped" line instead of an error.
      if (!TakenByFormsModel(kind) || field.isReadOnly()) continue;
      if ((kind == zqdoc::kFieldCheckBox || kind == zqdoc::kFieldRadioButton) &&
          !ButtonHasState(field, widgetsByName_[name], value))
        return path + ": the " + KindName(kind) + " \"" + name + "\" has no state \"" + value + "\"" + unchanged;
    }
  }
  return {};
}

// Meaningful only after check(); before that fields_ is empty and the answer is false.
bool DocumentFill::needsFormsModel() const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (route(i) == Route::kFormsModel) return true;
  return false;
}

// at() throws for a name that check() has not entered. Assignments with the same name share one
// list.
const std::vector<std::shared_ptr<vellodoc::PDFField>>& DocumentFill::widgets(size_t index) const {
  return widgetsByName_.at(request_.assignments[index].first);
}

// Without --raw, text fields go to the document layer, while check boxes, radio buttons, combo
// boxes and list boxes go to the forms model. With --raw, text and choice fields go to the
// document layer and buttons are skipped.
Route DocumentFill::route(size_t index) const {
  const std::string& name = request_.assignments[index].first;
  auto& field = static_cast<vellodoc::PDFField&>(*fields_[index]);
  const int kind = field.getFieldType();
  // This comes before the read-only test, so "c=1 c=2" on a read-only list box gives kSkipped and
  // then kDone, and one report line instead of two.
  if (kind == zqdoc::kFieldListBox) {
    // Every value of the name is taken at its first occurrence.
    for (size_t j = 0; j < index; ++j)
      if (request_.assignments[j].first == name) return Route::kDone;
  }
  const bool documentLayer = kind == zqdoc::kFieldText || kind == zqdoc::kFieldComboBox || kind == zqdoc::kFieldListBox;
  const bool formsModel = !request_.raw && TakenByFormsModel(kind);
  if (!documentLayer && !formsModel) return Route::kSkipped;
  if (field.isReadOnly()) return Route::kSkipped;
  return formsModel ? Route::kFormsModel : Route::kDocumentLayer;
}

std::vector<std::string> DocumentFill::valuesOf(size_t index) const {
  std::vector<std::string> values;
  const std::string& name = request_.assignments[index].first;
  for (const auto& [n, value] : request_.assignments)
    if (n == name) values.push_back(value);
  return values;
}

std::string DocumentFill::skippedLine(size_t index) const {
  const std::string& name = request_.assignments[index].first;
  auto& field = static_cast<vellodoc::PDFField&>(*fields_[index]);
  const int kind = field.getFieldType();
  // Repeats the kind tests of route(): a kind that passes them can only have been skipped for
  // being read-only. A change to the kinds in route() has to be made here as well.
  const bool known = kind == zqdoc::kFieldText || kind == zqdoc::kFieldComboBox || kind == zqdoc::kFieldListBox ||
                     (!request_.raw && TakenByFormsModel(kind));
  if (known) return "skipped: " + name + " (read-only)";
  return "skipped: " + name + " (" + KindName(kind) + ")";
}

// Meant for assignments that route() sends to kDocumentLayer; it tests neither read-only nor the
// kind of field. The value is written before any appearance is generated.
bool DocumentFill::fillOnDocumentLayer(size_t index, std::string& error) {
  const auto& [name, value] = request_.assignments[index];
  const std::string& path = request_.path;
  auto& field = static_cast<vellodoc::PDFField&>(*fields_[index]);
  const std::vector<std::shared_ptr<vellodoc::PDFField>>& widgets = widgetsByName_[name];
  if (field.getFieldType() == zqdoc::kFieldListBox) {
    const std::vector<int>& selection = listSelections_[name];
    const std::vector<std::string>& values = listValues_[name];
    bool set = widgets.empty() ? WriteSelection(field, "", values, selection) : true;
    for (const auto& widget : widgets) {
      // A widget without its own /T is a child of the field, so the prefix makes the paths "Parent
      // /V" and "Parent /I".
      const bool named = widget->getPropertyType(zq::String("T"), false) != 0;
      // Once one write fails, the remaining widgets are not written.
      set = set && WriteSelection(*widget, named ? "" : "Parent /", values, selection);
    }
    if (!set) {
      LogDocumentErrors(document_);
      error = path + ": the value of \"" + name + "\" could not be set; " + path + " is unchanged";
      return false;
    }
    std::string indices;
    // A list box appearance is requested by option indices joined with commas, in the order given:
    // a selection of 2 and 0 becomes "2,0".
    for (const int m : selection) {
      if (!indices.empty()) indices.push_back(',');
      indices.append(std::to_string(m));
    }
    bool shown = true;
    // The call stands before "&& shown", so every widget gets its appearance even after an earlier
    // one failed.
    for (const auto& widget : widgets) shown = widget->generateAppearance(Text(indices), nullptr) != 0 && shown;
    report_.push_back("filled: " + name + (shown ? "" : " (appearance left to the reader)"));
    needAppearances_ = needAppearances_ || !shown;
    return true;
  }
  const zq::String text = Text(value);
  // The widgets of the field, on every page; fields that share the name take the value too. The
  // value belongs to the terminal field: the widget itself when it carries the name, else its
  // parent.
  bool set = widgets.empty() ? field.setStringProperty(zq::String("V"), text) : true;
  for (const auto& widget : widgets) {
    const bool named = widget->getPropertyType(zq::String("T"), false) != 0;
    // Widgets with a common parent write the same text to the same /V, so the repetition changes
    // nothing.
    set = set && widget->setStringProperty(zq::String(named ? "V" : "Parent /V"), text);
  }
  if (!set) {
    LogDocumentErrors(document_);
    error = path + ": the value of \"" + name + "\" could not be set; " + path + " is unchanged";
    return false;
  }
  bool shown = true;
  for (const auto& widget : widgets) shown = widget->generateAppearance(text, nullptr) != 0 && shown;
  // Sticky across assignments: one widget without an appearance is enough for finish() to act.
  if (!shown) needAppearances_ = true;
  report_.push_back("filled: " + name + (shown ? "" : " (appearance left to the reader)"));
  return true;
}

// Call after the last fill. When every appearance was generated, the catalog is left untouched.
void DocumentFill::finish() {
  if (!needAppearances_) return;
  velloria::pdf::store::Dictionary catalog = velloria::pdf::document::GetCatalog(*document_.store());
  // An /AcroForm of another type is removed, so that a fresh dictionary can be created in its
  // place.
  if (!catalog.Get("AcroForm").IsDictionary()) catalog.Remove("AcroForm");
  // Asks PDF readers to build the field appearances themselves when they open the document.
  catalog.GetOrCreateDictionary("AcroForm").SetBoolean("NeedAppearances", true);
}

}  // namespace mira::fill
