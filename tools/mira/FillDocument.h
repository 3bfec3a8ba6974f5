// What `mira fill` does to one open document, shared by the driver and by mira-fill (the program
// that fills through the forms model): the command line, the checks made before anything changes,
// which way each NAME=VALUE goes, and the document-layer writes of text fields, combo boxes and list
// boxes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellodoc/FieldInterface.h"

namespace vellodoc {
class PDFDocument;
class PDFField;
class PDFFieldManager;
}  // namespace vellodoc

namespace mira::fill {

inline constexpr const char* kCommand = "fill";

struct Request {
  std::string path;
  std::string output;
  std::optional<std::string> password;
  std::vector<std::pair<std::string, std::string>> assignments;
  // Every kind through the document layer, as before the forms model took buttons.
  bool raw = false;
  // Each value through the field's keystroke and validate scripts, then the calculations, in a
  // headless document view with the form's scripts.
  bool scripts = false;
};

// Reads the command line into `request`; otherwise prints the usage error and answers its exit code.
std::optional<int> ParseRequest(const std::vector<std::string>& argv, Request& request);

// Which way one NAME=VALUE goes.
enum class Route {
  kDocumentLayer,  // the value and appearances written here (text fields; every kind with --raw)
  kFormsModel,     // committed through a field object of the forms model (buttons and choices)
  kSkipped,        // left as it was; its report line says why
  kDone,           // a repeated list box NAME, taken with its first occurrence
};

// The kinds the forms model takes (without --raw).
bool TakenByFormsModel(int kind);

// One document being filled. Every call runs where the document layer may be called (the driver's
// thread, or mira-fill's document thread).
class DocumentFill {
 public:
  DocumentFill(vellodoc::PDFDocument& document, const Request& request);
  ~DocumentFill();
  DocumentFill(const DocumentFill&) = delete;
  DocumentFill& operator=(const DocumentFill&) = delete;

  // "" when the document permits filling in; else the error text.
  std::string checkPermission() const;
  // Finds every NAME and checks every VALUE before anything changes; "" or the error text (ending
  // with "; FILE is unchanged").
  std::string check();
  // Whether any NAME goes through the forms model.
  bool needsFormsModel() const;

  Route route(size_t index) const;
  // The field of assignment `index` (the terminal field the name finds).
  const std::shared_ptr<zqdoc::Field>& field(size_t index) const { return fields_[index]; }
  // The widgets the name has on the pages, in page order.
  const std::vector<std::shared_ptr<vellodoc::PDFField>>& widgets(size_t index) const;
  // Every VALUE given for the name of assignment `index`, in order (a list box NAME may be repeated to
  // select several options; it is routed once, at its first occurrence).
  std::vector<std::string> valuesOf(size_t index) const;
  // For kSkipped: the report line.
  std::string skippedLine(size_t index) const;

  // Writes assignment `index` on the document layer and appends its report line; false (with the
  // error text) when the value could not be set.
  bool fillOnDocumentLayer(size_t index, std::string& error);
  void addReport(std::string line) { report_.push_back(std::move(line)); }
  const std::vector<std::string>& report() const { return report_; }

  // Marks the form for readers to draw what could not be drawn here.
  void finish();

 private:
  vellodoc::PDFDocument& document_;
  vellodoc::PDFFieldManager* manager_;
  const Request& request_;
  std::vector<std::shared_ptr<zqdoc::Field>> fields_;
  std::map<std::string, std::vector<std::string>> listValues_;
  std::map<std::string, std::vector<int>> listSelections_;
  std::map<std::string, std::vector<std::shared_ptr<vellodoc::PDFField>>> widgetsByName_;
  std::vector<std::string> report_;
  bool needAppearances_ = false;
};

// The name printed for a field kind in "skipped: NAME (KIND)" lines.
const char* KindName(int kind);

}  // namespace mira::fill
