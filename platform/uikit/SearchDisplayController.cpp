/*
 * Puts itself between a search bar and the bar's earlier delegate, and runs a search session from
 * what the bar reports, passing those calls on. Editing starts the session, text changes show or
 * hide the results table, and cancel ends it. The two state changes, setActive and showResults,
 * return early when nothing would change, so repeated events do not repeat the delegate calls. The
 * contents controller is held weakly and may be gone, so it is looked up and tested at each use.
 */
#include "platform/uikit/SearchDisplayController.h"

namespace mira::ui {

SearchDisplayController::SearchDisplayController(SearchBar* searchBar, ViewController* contentsController)
    : bar_(searchBar), contents_(contentsController) {
  searchBarDelegate = bar_->delegate;
  bar_->delegate = this;
}

SearchDisplayController::~SearchDisplayController() {
  // The earlier delegate goes back only if the bar still points here; one set by others in the
  // meantime stays.
  if (bar_->delegate == this) bar_->delegate = searchBarDelegate;
  if (results_) {
    results_->removeFromSuperview();
    results_->setDataSource(nullptr);
    results_->setDelegate(nullptr);
  }
  if (dimming_) dimming_->removeFromSuperview();
}

TableView* SearchDisplayController::searchResultsTableView() {
  // results_ is set before the delegate is told, so a delegate that asks for the table from that
  // call gets this one and does not start a second.
  if (!results_) {
    results_ = platform::make<TableView>(resultsFrame(), TableViewStyle::Plain);
    results_->setDataSource(searchResultsDataSource);
    results_->setDelegate(searchResultsDelegate);
    if (delegate) delegate->didLoadSearchResultsTableView(*this, *results_);
  }
  return results_.get();
}

Rect SearchDisplayController::resultsFrame() const {
  ViewController* vc = searchContentsController();
  if (!vc || !vc->isViewLoaded()) return Rect::make(0, 0, 320, 480);
  View* host = vc->view();
  const Rect b = host->bounds();
  double top = b.minY();
  // The results start under the bar when it lies inside the host view: a 44 point bar at the top
  // of a 480 point host leaves 436. A bar placed elsewhere leaves them the whole bounds.
  if (bar_->isDescendantOfView(host)) top = bar_->convertRectToView(bar_->bounds(), host).maxY();
  return Rect::make(b.minX(), top, b.size.width, std::max(0.0, b.maxY() - top));
}

void SearchDisplayController::setActive(bool active, bool animated) {
  if (active == active_) return;
  // A delegate may drop the last outside reference during these calls.
  Ref<SearchDisplayController> keep(this);
  ViewController* vc = searchContentsController();
  if (active) {
    if (delegate) delegate->willBeginSearch(*this);
    active_ = true;
    bar_->setShowsCancelButton(true, animated);
    if (vc && vc->isViewLoaded()) {
      dimming_ = platform::make<View>(resultsFrame());
      dimming_->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
      dimming_->opaque = false;
      vc->view()->addSubview(dimming_.get());
    }
    if (delegate) delegate->didBeginSearch(*this);
  } else {
    if (delegate) delegate->willEndSearch(*this);
    // Cleared before the results are hidden, so a delegate that calls setActive(false) from the
    // hide callbacks returns at the first test.
    active_ = false;
    showResults(false);
    bar_->setText("");
    bar_->setShowsCancelButton(false, animated);
    bar_->resignFirstResponder();
    if (dimming_) dimming_->removeFromSuperview();
    dimming_ = nullptr;
    if (delegate) delegate->didEndSearch(*this);
  }
}

void SearchDisplayController::showResults(bool show) {
  if (show == resultsShown_) return;
  TableView* t = searchResultsTableView();
  ViewController* vc = searchContentsController();
  if (show) {
    // The data source and delegate are plain fields that can be assigned after the table was made,
    // so they are picked up again at each showing.
    if (t->dataSource() != searchResultsDataSource) t->setDataSource(searchResultsDataSource);
    if (t->delegate() != searchResultsDelegate) t->setDelegate(searchResultsDelegate);
    if (delegate) delegate->willShowSearchResultsTableView(*this, *t);
    t->setFrame(resultsFrame());
    if (vc && vc->isViewLoaded()) vc->view()->addSubview(t);
    resultsShown_ = true;
    if (delegate) delegate->didShowSearchResultsTableView(*this, *t);
  } else {
    if (delegate) delegate->willHideSearchResultsTableView(*this, *t);
    // Only the place on screen is given up; the table itself is kept for the next showing.
    t->removeFromSuperview();
    resultsShown_ = false;
    if (delegate) delegate->didHideSearchResultsTableView(*this, *t);
  }
}

bool SearchDisplayController::shouldBeginEditing(SearchBar& b) {
  return !searchBarDelegate || searchBarDelegate->shouldBeginEditing(b);
}

void SearchDisplayController::textDidBeginEditing(SearchBar& b) {
  setActive(true, true);
  if (searchBarDelegate) searchBarDelegate->textDidBeginEditing(b);
}

bool SearchDisplayController::shouldEndEditing(SearchBar& b) {
  return !searchBarDelegate || searchBarDelegate->shouldEndEditing(b);
}

void SearchDisplayController::textDidEndEditing(SearchBar& b) {
  if (searchBarDelegate) searchBarDelegate->textDidEndEditing(b);
}

bool SearchDisplayController::shouldChangeTextInRange(SearchBar& b, TextRange r, const std::string& s) {
  return !searchBarDelegate || searchBarDelegate->shouldChangeTextInRange(b, r, s);
}

void SearchDisplayController::textDidChange(SearchBar& b, const std::string& text) {
  Ref<SearchDisplayController> keep(this);
  if (searchBarDelegate) searchBarDelegate->textDidChange(b, text);
  if (!active_) return;
  // The delegate is asked before the table shows, which lets it filter its data first. The reload
  // comes after, when the table has its current data source. Emptied text still asks, but then
  // hides the table and reloads nothing.
  const bool reload = !delegate || delegate->shouldReloadTableForSearchString(*this, text);
  showResults(!text.empty());
  if (reload && resultsShown_) searchResultsTableView()->reloadData();
}

void SearchDisplayController::searchButtonClicked(SearchBar& b) {
  if (searchBarDelegate) searchBarDelegate->searchButtonClicked(b);
}

void SearchDisplayController::cancelButtonClicked(SearchBar& b) {
  Ref<SearchDisplayController> keep(this);
  // The earlier delegate hears of the cancel first, while the search is active and the text is
  // still in the bar.
  if (searchBarDelegate) searchBarDelegate->cancelButtonClicked(b);
  setActive(false, true);
}

void SearchDisplayController::selectedScopeButtonIndexDidChange(SearchBar& b, int index) {
  Ref<SearchDisplayController> keep(this);
  if (searchBarDelegate) searchBarDelegate->selectedScopeButtonIndexDidChange(b, index);
  const bool reload = !delegate || delegate->shouldReloadTableForSearchScope(*this, index);
  if (reload && resultsShown_) searchResultsTableView()->reloadData();
}

}  // namespace mira::ui
