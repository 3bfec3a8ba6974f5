// A base controller of the toolkit's that writes NAME.willAppear, NAME.didAppear,
// NAME.willDisappear and NAME.didDisappear into a log as its appearance callbacks come, each after
// the base class's work; or only those of the callbacks it is given.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"

namespace mira::testkit {

class LoggedBaseController : public MiraBaseUIViewController {
 public:
  LoggedBaseController(std::string name, std::vector<std::string>& log, std::set<std::string> only = {})
      : name_(std::move(name)), log_(log), only_(std::move(only)) {}
  void viewWillAppear(bool a) override {
    MiraBaseUIViewController::viewWillAppear(a);
    note("willAppear");
  }
  void viewDidAppear(bool a) override {
    MiraBaseUIViewController::viewDidAppear(a);
    note("didAppear");
  }
  void viewWillDisappear(bool a) override {
    MiraBaseUIViewController::viewWillDisappear(a);
    note("willDisappear");
  }
  void viewDidDisappear(bool a) override {
    MiraBaseUIViewController::viewDidDisappear(a);
    note("didDisappear");
  }

 private:
  void note(const std::string& event) {
    if (only_.empty() || only_.count(event)) log_.push_back(name_ + "." + event);
  }
  std::string name_;
  std::vector<std::string>& log_;
  std::set<std::string> only_;
};

}  // namespace mira::testkit
