// mira fill: sets the values of text fields, combo boxes, list boxes, check boxes and radio groups,
// writes the appearance of every widget of each field, and saves the change as an incremental update
// into OUT. A list box takes the option whose export value (or, without one, whose text) is VALUE,
// else the option whose text shown is VALUE; NAME given again adds options to a list that allows
// several. A combo box takes the option VALUE names the same way, else VALUE as typed text. A check
// box or radio group takes an on-state name, one of its export values, or "Off". Buttons and
// choices go through the forms model (the field objects the reader uses when a widget is tapped),
// run by mira-fill beside the driver. --raw keeps every kind on the document layer, where buttons
// are skipped and a list box option is named by its export value (or text) only.
//
//   filled: NAME                     the value is set and every widget shows it
//   filled: NAME (appearance left to the reader)
//                                    the value is set, but a widget's appearance could not be
//                                    written (its font cannot show the text, or a list has no rows
//                                    to redraw); the form is marked /NeedAppearances true so that
//                                    readers draw it themselves
//   skipped: NAME (KIND)             a field of another kind (or read-only), left as it was
//
// --scripts runs the form's scripts as the reader does: the document-open script first, then for
// each NAME=VALUE the field's keystroke script (committing) and validate script; an accepted value
// is committed, which runs the calculations and the format script.
//   rejected: NAME                   a script refused the value; the field is left as it was
//   calculated: NAME = VALUE         after the pairs, each field whose value the calculations changed
#include "Command.h"
#include "FillDocument.h"
#include "GreedyLineSplitter.h"
#include "LayerDocument.h"
#include "SiblingProgram.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mira {
namespace {

int Run(const std::vector<std::string>& argv) {
  fill::Request request;
  if (const auto usage = fill::ParseRequest(argv, request)) return *usage;
  const std::string& path = request.path;

  LayerDocument doc(fill::kCommand, path, request.password);
  if (!doc.ok()) return doc.exit_code();
  auto* document = dynamic_cast<vellodoc::PDFDocument*>(&doc.document());
  if (!document || !document->store()) return Fail(fill::kCommand, kExitFailed, path + ": no form support");
  vellodoc::EngineEntry entry;
  fill::DocumentFill plan(*document, request);
  if (const std::string refused = plan.checkPermission(); !refused.empty())
    return Fail(fill::kCommand, kExitFailed, refused);
  // Every name is checked before anything changes, and so is every value of a list box or button.
  if (const std::string error = plan.check(); !error.empty()) return Fail(fill::kCommand, kExitFailed, error);
  // Buttons and choices go through the forms model, which lives in mira-fill: the driver stays free
  // of the reader core and its text stack.
  if (plan.needsFormsModel() || request.scripts) return RunSiblingProgram("fill", "mira-fill", argv);

  InstallGreedyLineSplitter();
  for (size_t i = 0; i < request.assignments.size(); ++i) {
    switch (plan.route(i)) {
      case fill::Route::kDocumentLayer:
        if (std::string error; !plan.fillOnDocumentLayer(i, error)) return Fail(fill::kCommand, kExitFailed, error);
        break;
      case fill::Route::kSkipped:
        plan.addReport(plan.skippedLine(i));
        break;
      case fill::Route::kFormsModel:
      case fill::Route::kDone:
        break;
    }
  }
  plan.finish();
  if (!document->saveAsPDF(request.output.c_str()))
    return Fail(fill::kCommand, kExitFailed,
                request.output + ": cannot save: " + FailureReason(*document) + "; " + path + " is unchanged");
  for (const std::string& line : plan.report()) std::printf("%s\n", line.c_str());
  std::printf("output: %s\n", request.output.c_str());
  return kExitOk;
}

CommandRegistrar reg({"fill", "set form fields (text, choices, check boxes, radio groups) and their appearances, as an incremental update",
                      "mira fill [--password PW|--password-file F] [--raw|--scripts] FILE NAME=VALUE... -o OUT\n"
                      "  NAME is the field's fully qualified name (as `mira fields` prints it). Text\n"
                      "  fields and combo boxes get the value and new appearances; a list box selects\n"
                      "  the option whose export value (or text) is VALUE, and NAME repeated selects\n"
                      "  more where the list allows it. A check box or radio group takes an on-state\n"
                      "  name, an export value or Off, and switches its widgets as a tap would; --raw\n"
                      "  writes on the document layer only and skips them. Push buttons are skipped.\n"
                      "  A value the field's font cannot show is set, and the form is marked for\n"
                      "  readers to draw it. --scripts runs the form's scripts: each value passes the\n"
                      "  field's keystroke and validate scripts (else `rejected: NAME`), is committed\n"
                      "  with its calculations and format, and fields the calculations changed print\n"
                      "  `calculated: NAME = VALUE`. OUT may be FILE itself.",
                      Run});

}  // namespace
}  // namespace mira
