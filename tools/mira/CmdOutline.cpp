// mira outline: the document outline, one item a line, indented two spaces per level: the title
// (line breaks and tabs as spaces), a tab and the 1-based page the item leads to ("-" without a usable destination).
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "vellodoc/PDFOutline.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>

namespace mira {
namespace {

// Deeper outlines are cut: no reader shows such nesting, and the walk stays bounded.
constexpr int kMaxDepth = 256;

struct Walk {
  // Items already listed: an item reached again (a /First leading back up) is not listed twice.
  std::unordered_set<int32_t> seen;
};

void PrintItem(zqdoc::TOCItem& item, int depth) {
  const zq::String title = item.getTitle();
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  // Line breaks and tabs inside a title would break the one-line-per-item form: they print as
  // spaces.
  for (char c : title.isNull() ? std::string_view() : title.view()) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  line += '\t';
  zqdoc::Location* location = item.getLocation();
  if (location) {
    line += std::to_string(static_cast<long long>(std::trunc(location->getPagePosition())) + 1);
    location->release();
  } else {
    line += '-';
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void PrintChildren(zqdoc::TOCItem& parent, int depth, Walk& walk) {
  if (depth >= kMaxDepth) return;
  const int32_t count = parent.getChildCount();
  for (int32_t i = 0; i < count; ++i) {
    zqdoc::TOCItem* child = parent.getChild(i);
    if (!child) continue;
    // A chain that leads back to an item already listed is cut there.
    const int32_t number = static_cast<vellodoc::PDFTOCItem*>(child)->objectNumber();
    if (number != 0 && !walk.seen.insert(number).second) {
      child->release();
      return;
    }
    PrintItem(*child, depth);
    PrintChildren(*child, depth + 1, walk);
    child->release();
  }
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({}), {});
  if (!args.ok()) return UsageError("outline", args.error());
  if (args.positional().size() != 1) return UsageError("outline", "expected one FILE");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("outline", password_error);

  LayerDocument doc("outline", args.positional()[0], password);
  if (!doc.ok()) return doc.exit_code();
  zqdoc::TOCItem* root = doc.document().getTOCRoot();
  if (!root) return kExitOk;
  Walk walk;
  PrintChildren(*root, 0, walk);
  root->release();
  return kExitOk;
}

CommandRegistrar reg({"outline", "print the document outline (titles and target pages)",
                      "mira outline [--password PW|--password-file F] FILE", Run});

}  // namespace
}  // namespace mira
