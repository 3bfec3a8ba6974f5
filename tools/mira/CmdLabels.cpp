// mira labels: the label of every page ("N LABEL", N the 1-based page number), or with --label L
// the 1-based page labelled L (exit 1 when no page is).
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace mira {
namespace {

// Settles option and password errors before the document is opened; after that it either looks up
// one label and returns, or falls through to the full listing.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--label"}), {});
  if (!args.ok()) return UsageError("labels", args.error());
  if (args.positional().size() != 1) return UsageError("labels", "expected one FILE");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("labels", password_error);
  const std::string& path = args.positional()[0];

  LayerDocument doc("labels", path, password);
  if (!doc.ok()) return doc.exit_code();
  zqdoc::Document& document = doc.document();
  // Tests whether the option was given, not its text, so an empty label is looked up too instead
  // of listing all pages.
  if (const std::optional<std::string> label = args.value("--label")) {
    const double page = document.getPagePosition(zq::String(label->data(), label->size()));
    if (page < 0) return Fail("labels", kExitFailed, path + ": no page is labelled \"" + *label + "\"");
    // The position is zero-based and may carry a fraction, which is dropped before adding one:
    // 2.75 becomes 2 and prints 3.
    std::printf("%lld\n", static_cast<long long>(std::trunc(page)) + 1);
    return kExitOk;
  }
  const auto pages = static_cast<int32_t>(document.getPageCount());
  for (int32_t i = 0; i < pages; ++i) {
    const zq::String name = document.getPageName(static_cast<double>(i));
    const std::string line = std::to_string(i + 1) + " " + std::string(name.view()) + "\n";
    // Written by length, so a percent sign or NUL byte in a label goes out as it is.
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

CommandRegistrar reg({"labels", "print the page labels, or the page of one label",
                      "mira labels [--password PW|--password-file F] FILE [--label L]", Run});

}  // namespace
}  // namespace mira
