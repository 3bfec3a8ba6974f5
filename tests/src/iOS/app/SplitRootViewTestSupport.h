// The split root view under test: the split-view application delegate as the application's
// delegate, its root view controller as the key window's root on the virtual clock, a left pane
// rooted at a plain sources list that records what it is asked, and right-pane file lists that log
// their appearance and rotation calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "platform/defaults/UserDefaults.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraRootViewController.h"
#include "app/MiraSliderView.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"
#include "testkit/LoggedBaseController.h"

namespace split_test {

using mira::platform::make;
using mira::platform::Ref;
using Log = std::vector<std::string>;

// The application bundle the build made, so the screens show texts and images rather than keys.
inline const bool kSplitResources = [] {
  app::UseBuiltBundleUnlessSet();
  return true;
}();

// A screen that writes its appearance and rotation calls into a log as "NAME call", with a label
// and a background so it can be told apart on a screenshot.
class LoggedController : public mira::testkit::LoggedBaseController {
 public:
  LoggedController(std::string name, Log* log, mira::platform::Color background = mira::platform::Color::whiteColor())
      : LoggedBaseController(std::move(name), log, " "), background_(background) {
    setTitle(this->name());
  }
  void loadView() override {
    MiraBaseUIViewController::loadView();
    view()->setBackgroundColor(background_);
    auto label = make<mira::ui::Label>(mira::platform::Rect::make(16, 80, 280, 30));
    label->setText(name());
    label->setAutoresizingMask(mira::ui::FlexibleRightMargin);
    view()->addSubview(label.get());
  }
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation, double) override { note("willRotate"); }
  void didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation) override { note("didRotate"); }

 private:
  mira::platform::Color background_;
};

// The left pane's root: one label a source, the selected one marked; it records what it is asked.
class TestSources : public LoggedController, public MiraSourcesListSelection {
 public:
  explicit TestSources(Log* log) : LoggedController("sources", log, mira::platform::Color::white(0.97)) {}
  void loadView() override {
    MiraBaseUIViewController::loadView();
    view()->setBackgroundColor(mira::platform::Color::white(0.97));
    relayout();
  }
  void selectDocuments() override { select("Documents"); }
  void selectCobaltfen() override { select("Cloud"); }
  void selectOutbox() override {
    if (outbox) select("Outbox");
  }
  void selectHelp() override { select("Help"); }
  std::string activeFileBrowserDestination() override { return selected; }
  void insertItemIfAbsent(uint32_t item) override {
    calls.push_back("insert " + std::to_string(item));
    if (item == 2) outbox = true;
    relayout();
  }
  void removeItemIfPresent(uint32_t item) override {
    calls.push_back("remove " + std::to_string(item));
    if (item == 2) outbox = false;
    relayout();
  }

  // Called with the source's name when one is selected (the real list installs its file list).
  std::function<void(const std::string&)> onSelect;
  std::string selected = "Documents";
  bool outbox = false;
  std::vector<std::string> calls;

 private:
  void select(const std::string& name) {
    calls.push_back("select " + name);
    selected = name;
    relayout();
    if (onSelect) onSelect(name);
  }
  void relayout() {
    if (!isViewLoaded()) return;
    for (const auto& row : rows_) row->removeFromSuperview();
    rows_.clear();
    std::vector<std::string> names{"Documents", "Cloud"};
    if (outbox) names.push_back("Outbox");
    names.push_back("Help");
    double y = 64;
    for (const std::string& n : names) {
      auto row = make<mira::ui::Label>(mira::platform::Rect::make(0, y, view()->bounds().size.width, 44));
      row->setText("   " + n);
      if (n == selected) row->setBackgroundColor(mira::platform::Color::rgba(0.8, 0.87, 1.0));
      view()->addSubview(row.get());
      rows_.push_back(row);
      y += 44;
    }
  }
  std::vector<Ref<mira::ui::Label>> rows_;
};

// A right-pane file list: a base navigation stack whose screen offers the left-pane toggle.
struct FileList {
  FileList(const std::string& name, Log* log) {
    screen = make<LoggedController>(name, log, mira::platform::Color::white(241.0 / 255));
    item = make<MiraBaseNavigationItem>(screen.get(), name);
    item->setRightBarButtonItems({}, {}, std::nullopt, 0, true);
    stack = make<MiraBaseNavigationItemStack>(screen.get(), item.get());
    nav = make<MiraBaseUINavigationController>(screen.get());
  }
  Ref<LoggedController> screen;
  Ref<MiraBaseNavigationItem> item;
  Ref<MiraBaseNavigationItemStack> stack;
  Ref<MiraBaseUINavigationController> nav;
};

// Runs the main loop until nothing is left at the clock's time, after moving it `ms` forward.
inline void Settle(double ms = 0) {
  const double step = 1000.0 / 60;
  for (double t = 0; t < ms; t += step) {
    mira::platform::Clock::shared().advance(std::min(step, ms - t));
    for (int i = 0; i < 10 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
    }
  }
  for (int i = 0; i < 20 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
  }
  for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
}

// The delegate, the root view and the window on one device profile.
class SplitFixture : public ::testing::TestWithParam<const char*> {
 public:
  static std::string DeviceName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

 protected:
  void SetUp() override {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    setUpWithProfile();
  }
  void setUpWithProfile() {
    screen_.emplace(tablet());
    // A person who answered the usage-figures question before (refused): no consent screen.
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
    mira::platform::Application::shared().setDelegate(&delegate);
    MiraRootViewController::setSourcesListFactory([this] {
      sources = make<TestSources>(&log);
      sources->onSelect = [this](const std::string& name) { delegate.setActiveSourceController(list(name)); };
      return Ref<mira::ui::ViewController>(sources.get());
    });
    root = delegate.createRootViewController();
    mira::ui::SetRootViewController(*screen_->window, root);
    delegate.setActiveSourceController(list("Documents"));
    Settle(1000);
  }
  void TearDown() override {
    Settle(2000);
    mira::platform::Application::shared().setDelegate(nullptr);
    MiraRootViewController::setSourcesListFactory(nullptr);
    screen_.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  bool tablet() const { return std::string(GetParam()) == "tablet"; }
  mira::ui::Window& window() { return *screen_->window; }

  // The right-pane stack of a source, made once.
  mira::ui::ViewController* list(const std::string& name) {
    auto it = lists_.find(name);
    if (it == lists_.end()) it = lists_.emplace(name, FileList(name, &log)).first;
    return it->second.nav.get();
  }
  LoggedController* listScreen(const std::string& name) { return lists_.at(name).screen.get(); }

  Log log;
  MiraAppDelegate_SplitView delegate;
  MiraRootViewController* root = nullptr;
  Ref<TestSources> sources;
  std::optional<toolkit_test::Screen> screen_;
  mira::platform::DeviceProfile saved_;

 private:
  std::map<std::string, FileList> lists_;
};

}  // namespace split_test
