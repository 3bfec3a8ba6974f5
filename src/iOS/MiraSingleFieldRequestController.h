// The base of the library's one-line prompts (a name, for example): a text field under a bar with
// Cancel and Done. The base presents the sheet (380 × 150 points on a tablet) with the keyboard up,
// keeps Done enabled as the subclass decides after every change of its own field, and lets Return
// finish only when the subclass answers doneButtonEnabled with yes. Subclasses supply the texts,
// the rule and what Done does; the base is never shown itself.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraCancelDoneNavigationItem.h"
#include "platform/uikit/TextField.h"
#include "reader_ios_src/MiraBaseModalViewController.h"

class MiraBaseNavigationItemStack;

class MiraSingleFieldRequestController : public MiraBaseModalViewController,
                                         public MiraCancelDoneNavigationItemProtocol,
                                         public mira::ui::TextFieldDelegate {
 public:
  static constexpr mira::platform::Size kSize{380, 150};

  MiraSingleFieldRequestController();
  ~MiraSingleFieldRequestController() override;

  // Subclasses.
  virtual bool shouldEnableDoneButton() = 0;
  virtual std::string placeholderString() = 0;
  virtual std::string defaultFieldValue() = 0;
  virtual void done(mira::platform::Object* sender) = 0;

  void presentWithCompletion(std::function<void()> completion);
  void updateDoneButtonState();

  mira::ui::TextField* textField() const { return textField_.get(); }
  MiraCancelDoneNavigationItem* cancelDoneNavigationItem();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Bar.
  void cancelButtonTapped(mira::ui::BarButtonItem* sender) override;
  void doneButtonTapped(mira::ui::BarButtonItem* sender) override;

  // Field.
  bool shouldChangeCharactersInRange(mira::ui::TextField&, mira::ui::TextRange, const std::string&) override {
    return true;
  }
  bool shouldReturn(mira::ui::TextField& field) override;

 private:
  mira::platform::Ref<mira::ui::TextField> textField_;
  mira::platform::Ref<MiraCancelDoneNavigationItem> cancelDoneNavigationItem_;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<mira::platform::Object> changeObserver_;
};
