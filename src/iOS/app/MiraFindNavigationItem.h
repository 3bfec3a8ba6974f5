// Find mode of the document screen: the navigation item with a search field and a Cancel button
// pushed over the document toolbar, and the previous/next bar along the bottom of the document
// view. Return searches forwards; the bar's buttons search backwards and forwards for the field's
// text; no match shows an alert. Main thread only.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/QorTextFinder.h"
#include "platform/uikit/SearchBar.h"

#define MIRA_FIND_NAVIGATION_ITEM_CONSTANTS(X) \
  X(double, delay, 0.1)                        \
  X(float, maxWidth, 245.0f)
BB_DECLARE_CONSTANTS(MiraFindNavigationItemConstants, MIRA_FIND_NAVIGATION_ITEM_CONSTANTS);

class MiraFindPrevNextViewController;

class MiraFindNavigationItem : public MiraBaseNavigationItem,
                               public mira::ui::SearchBarDelegate,
                               public MiraUINavigationItemSuppressProtocol,
                               public talvoreader::QorTextFinderSearchDelegate {
 public:
  static constexpr const char* kCancel = "cancel:";

  // initWithTargetViewController: — the search field (filled with the text of the last Cancel)
  // takes the keyboard at once.
  explicit MiraFindNavigationItem(MiraDocumentViewControllerReader* controller);
  ~MiraFindNavigationItem() override;

  // Starts a search for the trimmed text unless one runs; an empty one reports 2 at once.
  void findText(const std::string& text, bool backwards);
  void onSearchComplete(int32_t result) override;
  // Return: a forward search for the field's text.
  void search(mira::ui::SearchBar* bar);
  // Leaves the mode, keeping the typed text for the next time.
  void cancel(mira::platform::Object* sender);
  void cancelFind();
  // Takes the mode down and pops the item; removes the find highlight when asked.
  void deactivateFind(bool removeHighlight);

  void searchButtonClicked(mira::ui::SearchBar& bar) override { search(&bar); }
  void bookmarkButtonClicked(mira::ui::SearchBar& bar) override { search(&bar); }
  void cancelButtonClicked(mira::ui::SearchBar& bar) override { search(&bar); }
  void resultsListButtonClicked(mira::ui::SearchBar& bar) override { search(&bar); }

  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  bool fadeSuppressed() const override { return true; }
  MiraDocumentViewControllerReader* documentViewController() const;

  mira::ui::SearchBar* searchBar() const { return searchBar_.get(); }
  MiraProgressViewController* progressController() const { return progressController_.get(); }
  MiraFindPrevNextViewController* prevNextController() const { return prevNextController_.get(); }

 private:
  talvoreader::QorTextFinderIOS* finder() const;

  mira::platform::Ref<mira::ui::SearchBar> searchBar_;
  mira::platform::Ref<MiraProgressViewController> progressController_;
  mira::platform::Ref<MiraFindPrevNextViewController> prevNextController_;
};

// The bar of the previous-hit and next-hit buttons; its view comes from the interface resource
// named after the class.
class MiraFindPrevNextViewController : public mira::ui::ViewController {
 public:
  static constexpr const char* kNibName = "MiraFindPrevNextViewController";
  static constexpr double kBarHeight = 44;

  // initWithFindNavigationItem:
  explicit MiraFindPrevNextViewController(MiraFindNavigationItem* item);
  void loadView() override;
  void viewDidLoad() override;
  void previousHit(mira::platform::Object* sender);
  void nextHit(mira::platform::Object* sender);
  // Whether the buttons take touches; their look stays.
  void setEnabled(bool enabled);

  MiraFindNavigationItem* findNavigationItem() const { return item_.lock().get(); }
  mira::ui::Button* prevButton() const { return prevButton_.lock().get(); }
  mira::ui::Button* nextButton() const { return nextButton_.lock().get(); }
  void setButtons(mira::ui::Button* prev, mira::ui::Button* next) {
    prevButton_ = prev;
    nextButton_ = next;
  }

 private:
  mira::platform::Weak<MiraFindNavigationItem> item_;
  mira::platform::Weak<mira::ui::Button> prevButton_;
  mira::platform::Weak<mira::ui::Button> nextButton_;
};
