// mira-fill: the program `mira fill` runs when a check box or radio group is named. It opens the
// document through the reader core without a display and commits each button's value through the
// forms model, beside the document-layer writes of the other kinds (FormsFill.cpp).
#include "fill/FormsFill.h"

#include <string>
#include <vector>

int main(int argc, char** argv) { return mira::fill::RunThroughFormsModel(std::vector<std::string>(argv + 1, argv + argc)); }
