// The smallest form the form screen's tests open: one page holding one widget field.
#pragma once

#include <string>

#include "testkit/PdfBuilder.h"

namespace mira::testkit {

// A 612 x 792 page whose one annotation is a widget of `entries` (its /P back to the page is added),
// the form's one field; with `helvetica`, the form's resources hold Helvetica as /Helv.
inline std::string OneWidgetForm(const std::string& entries, bool helvetica) {
  PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
  const std::string widget = std::to_string(
      b.Add("<< /Type /Annot /Subtype /Widget " + entries + " /P " + std::to_string(page) + " 0 R >>"));
  std::string resources;
  if (helvetica) {
    const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    resources = " /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >>";
  }
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Annots [" + widget +
                  " 0 R] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /AcroForm << /Fields [" + widget + " 0 R]" +
                     resources + " >> >>");
  return b.Build(catalog);
}

}  // namespace mira::testkit
