// mira comments: the comments of a document page by page, one block per comment: its kind,
// rectangle, flags, author, contents, colour, opacity, dates and number of replies.
#include "Command.h"
#include "CommentText.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"

#include <cstdio>
#include <string>

namespace mira {
namespace {

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page"}), {});
  if (!args.ok()) return UsageError("comments", args.error());
  if (args.positional().size() != 1) return UsageError("comments", "expected one FILE");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("comments", password_error);
  const std::string& path = args.positional()[0];
  int32_t only = 0;
  if (const auto page = args.value("--page")) {
    try {
      size_t used = 0;
      only = std::stoi(*page, &used);
      if (used != page->size() || only < 1) only = -1;
    } catch (...) {
      only = -1;
    }
    if (only < 1) return UsageError("comments", "--page takes a page number from 1");
  }

  LayerDocument doc("comments", path, password);
  if (!doc.ok()) return doc.exit_code();
  auto* document = dynamic_cast<vellodoc::PDFDocument*>(&doc.document());
  if (!document || !document->commentManager()) return Fail("comments", kExitFailed, path + ": no comment support");
  vellodoc::EngineEntry entry;
  const int32_t pages = document->getIntPageCount();
  if (only > pages) return Fail("comments", kExitFailed, path + ": no page " + std::to_string(only));
  vellodoc::PDFCommentManager& manager = *document->commentManager();
  for (int32_t page = only ? only - 1 : 0; page < (only ? only : pages); ++page) {
    manager.populatePDFCommentListFromDocument(page);
    // A copy: reading replies never changes the list, but printing must not depend on that.
    const auto comments = manager.commentsOfPage(page);
    for (size_t i = 0; i < comments.size(); ++i) {
      const std::string block = "comment: page " + std::to_string(page + 1) + " index " + std::to_string(i + 1) +
                                "\n" + DescribeComment(*document, *comments[i]);
      std::fwrite(block.data(), 1, block.size(), stdout);
    }
    // Pages read are forgotten again: a long document never holds every page's comments at once.
    manager.destroyPDFCommentsListForPage(page);
  }
  return kExitOk;
}

CommandRegistrar reg({"comments", "list the comments of every page (or of one)",
                      "mira comments [--password PW|--password-file F] FILE [--page N]\n"
                      "  One block per comment: \"comment: page N index K\", then kind, rect, flags, author,\n"
                      "  contents, color, opacity, modified, created (universal time) and replies.",
                      Run});

}  // namespace
}  // namespace mira
