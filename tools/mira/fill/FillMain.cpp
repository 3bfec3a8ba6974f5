// mira-fill: the program `mira fill` runs when a check box, radio group, combo box or list box is
// named. It opens the document through the reader core without a display and commits each such
// value through the forms model, beside the document-layer writes of text fields (FormsFill.cpp).
#include "LeakCheckAtReturn.h"
#include "fill/FormsFill.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  const mira::LeakCheckAtReturn leakCheck;
  return mira::fill::RunThroughFormsModel(std::vector<std::string>(argv + 1, argv + argc));
}
