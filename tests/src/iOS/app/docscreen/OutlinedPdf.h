// Small documents with an outline, for the document screen's and the menus'
// tests: each page a blue box, the outline of entries (with children) going to
// pages by number.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/PdfBuilder.h"

namespace talvoreader::testing {

// One outline entry of a fixture: its title, the page it goes to and its
// children.
struct OutlineEntry {
  std::string title;
  int page;
  std::vector<OutlineEntry> kids;
};

// A document of `pages` pages whose outline is `top` (an entry beyond the last
// page goes to the last).
inline std::string OutlinedPdf(int pages,
                               const std::vector<OutlineEntry> &top) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve(), outlines = b.Reserve();
  std::vector<int> ids;
  std::string kids;
  for (int n = 0; n < pages; ++n) {
    const int content = b.AddStream("", "0 0 1 rg 20 20 100 60 re f");
    ids.push_back(b.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                        " 0 R /MediaBox [0 0 612 792] /Contents " +
                        std::to_string(content) + " 0 R >>"));
    kids += std::to_string(ids.back()) + " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                  std::to_string(pages) + " >>");
  const auto ref = [](int id) { return std::to_string(id) + " 0 R"; };
  // Writes one level under `parent`; answers the first and last ids.
  std::function<std::pair<int, int>(const std::vector<OutlineEntry> &, int)>
      level = [&](const std::vector<OutlineEntry> &entries, int parent) {
        std::vector<int> own;
        for (size_t i = 0; i < entries.size(); ++i)
          own.push_back(b.Reserve());
        for (size_t i = 0; i < entries.size(); ++i) {
          const OutlineEntry &e = entries[i];
          std::string d = "<< /Title (" + e.title + ") /Parent " + ref(parent) +
                          " /Dest [" +
                          ref(ids[std::min(size_t(e.page), ids.size() - 1)]) +
                          " /Fit]";
          if (i > 0)
            d += " /Prev " + ref(own[i - 1]);
          if (i + 1 < own.size())
            d += " /Next " + ref(own[i + 1]);
          if (!e.kids.empty()) {
            const auto [first, last] = level(e.kids, own[i]);
            d += " /First " + ref(first) + " /Last " + ref(last) + " /Count " +
                 std::to_string(e.kids.size());
          }
          b.Set(own[i], d + " >>");
        }
        return std::make_pair(own.front(), own.back());
      };
  const auto [first, last] = level(top, outlines);
  b.Set(outlines, "<< /Type /Outlines /First " + ref(first) + " /Last " +
                      ref(last) + " /Count " + std::to_string(top.size()) +
                      " >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " /Outlines " +
                     ref(outlines) + " >>");
  return b.Build(catalog);
}

} // namespace talvoreader::testing
