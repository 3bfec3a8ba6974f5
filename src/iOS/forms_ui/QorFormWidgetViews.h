// Installs the form widget views in the forms model's view makers: from then on a button field
// being edited gets its button view, a one-line text field its text field view, a multi-line
// one its text view and a comb its comb view. Main thread; calling it again changes nothing.
#pragma once

struct QorFormWidgetViews {
  static void install();
};
