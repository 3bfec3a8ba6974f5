// A base controller of the toolkit's that writes NAME.willAppear, NAME.didAppear,
// NAME.willDisappear and NAME.didDisappear into a log as its appearance callbacks come, each after
// the base class's work (NAME, the separator it is given, then the call); or only those of the
// callbacks it is given. Without a log it writes nothing.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"

namespace mira::testkit {

class LoggedBaseController : public MiraBaseUIViewController {
 public:
  LoggedBaseController(std::string name, std::vector<std::string>* log, std::string separator = ".",
                       std::set<std::string> only = {})
      : name_(std::move(name)), log_(log), separator_(std::move(separator)), only_(std::move(only)) {}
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
  const std::string& name() const { return name_; }

 protected:
  // Writes NAME, the separator and `call` into the log.
  void note(const std::string& call) {
    if (log_ && (only_.empty() || only_.count(call))) log_->push_back(name_ + separator_ + call);
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  std::string separator_;
  std::set<std::string> only_;
};

}  // namespace mira::testkit
