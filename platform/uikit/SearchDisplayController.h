// The search display controller: it ties a search bar to a list screen. Editing the bar begins the
// search (the list is dimmed, the bar shows its cancel button); typed text asks
// shouldReloadTableForSearchString and reloads a results table shown over the list while the text
// is not empty; a scope change asks shouldReloadTableForSearchScope; cancel ends the search, clears
// the text and takes the results away. Calls of the bar's delegate reach `searchBarDelegate` too.
//
// Order of the delegate calls: willBeginSearch, didBeginSearch; per change of text
// shouldReloadTableForSearchString, then (the first time the results show) willShow and didShow of
// the results table, or (the text emptied) willHide and didHide; willEndSearch, didEndSearch.
#pragma once

#include <string>

#include "platform/uikit/SearchBar.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {

class SearchDisplayController;

// Every method has the answer of a controller without a delegate.
class SearchDisplayDelegate {
 public:
  virtual ~SearchDisplayDelegate() = default;
  virtual void willBeginSearch(SearchDisplayController&) {}
  virtual void didBeginSearch(SearchDisplayController&) {}
  virtual void willEndSearch(SearchDisplayController&) {}
  virtual void didEndSearch(SearchDisplayController&) {}
  virtual void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) {}
  virtual void willShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
  virtual void didShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
  virtual void willHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
  virtual void didHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
  virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string&) { return true; }
  virtual bool shouldReloadTableForSearchScope(SearchDisplayController&, int) { return true; }
};

class SearchDisplayController : public platform::Object, private SearchBarDelegate {
 public:
  // The bar's delegate becomes this controller; a delegate it had before becomes searchBarDelegate.
  SearchDisplayController(SearchBar* searchBar, ViewController* contentsController);
  ~SearchDisplayController() override;

  SearchBar* searchBar() const { return bar_.get(); }
  ViewController* searchContentsController() const { return contents_.lock().get(); }
  // Made on first use, plain style.
  TableView* searchResultsTableView();
  // None is owned.
  SearchDisplayDelegate* delegate = nullptr;
  TableViewDataSource* searchResultsDataSource = nullptr;
  TableViewDelegate* searchResultsDelegate = nullptr;
  SearchBarDelegate* searchBarDelegate = nullptr;

  bool isActive() const { return active_; }
  void setActive(bool active, bool animated);
  bool resultsShown() const { return resultsShown_; }

 private:
  // The bar's delegate.
  bool shouldBeginEditing(SearchBar&) override;
  void textDidBeginEditing(SearchBar&) override;
  bool shouldEndEditing(SearchBar&) override;
  void textDidEndEditing(SearchBar&) override;
  bool shouldChangeTextInRange(SearchBar&, TextRange, const std::string&) override;
  void textDidChange(SearchBar&, const std::string& text) override;
  void searchButtonClicked(SearchBar&) override;
  void cancelButtonClicked(SearchBar&) override;
  void selectedScopeButtonIndexDidChange(SearchBar&, int index) override;

  void showResults(bool show);
  Rect resultsFrame() const;

  Ref<SearchBar> bar_;
  Weak<ViewController> contents_;
  Ref<TableView> results_;
  Ref<View> dimming_;
  bool active_ = false, resultsShown_ = false;
};

}  // namespace mira::ui
