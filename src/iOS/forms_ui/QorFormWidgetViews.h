// Installs the form widget views in the forms model's view makers: from then on a button field
// being edited gets its button view, a one-line text field its text field view, a multi-line one
// its text view, a comb its comb view, a combo box its combo view and a list box its list view.
// Main thread; calling it again changes nothing.
#pragma once

struct QorFormWidgetViews {
  static void install();
};
