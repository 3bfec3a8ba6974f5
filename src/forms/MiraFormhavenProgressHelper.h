// The progress overlay of a form submission, over the view of the key window's root view
// controller: shown (or, when one is already shown there, given the new text) and hidden.
#pragma once

#include <string>

namespace mira::ui {
class ProgressOverlay;
}

class MiraFormhavenProgressHelper {
 public:
  static void showProgressIndicatorWithText(const std::string& text);
  static void hideProgressIndicator();
  // Tests: the overlay shown now, or null.
  static mira::ui::ProgressOverlay* shownOverlay();
};
