// A cookie-menu delegate over a tree of fifty entries in three levels, logging what the menus ask
// of it and what they run, and a container that logs its dismissal.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "ModalTestSupport.h"
#include "testkit/Corpus.h"

namespace toolkit_test {

// The application's string tables, so the menus show texts rather than keys.
inline const bool kMenuResources = [] {
  ::setenv("MIRA_RESOURCES_DIR", (mira::testkit::SourceDir() / "resources/app").c_str(), 0);
  return true;
}();

// A small square icon drawn in black (menus show it in the tint colour).
inline mira::platform::Ref<mira::platform::Image> SquareIcon() {
  auto image = mira::platform::Image::blank(40, 40, 2);
  uint32_t* p = image->mutablePixels();
  for (int y = 6; y < 34; ++y)
    for (int x = 6; x < 34; ++x) p[y * 40 + x] = 0xff000000u;
  return image;
}

// Root: ten chapters; chapters 0 to 3 hold six sections each; sections 0 and 1 of chapter 0 hold
// eight parts each: 10 + 24 + 16 = 50 entries. Chapters 3 and 6 are checked. Every entry has an icon.
class TreeDelegate : public mira::platform::Object, public MiraCookieTableViewDelegate {
 public:
  struct Node {
    std::string label;
    MiraCookieVector children;
    bool checked = false;
  };

  explicit TreeDelegate(Log& log) : log_(log) {
    root_ = add("Contents");
    for (int c = 0; c < 10; ++c) {
      MiraCookie chapter = add("Chapter " + std::to_string(c + 1));
      node(root_).children.push_back(chapter);
      if (c == 2 || c == 5) node(chapter).checked = true;
      if (c >= 4) continue;
      for (int s = 0; s < 6; ++s) {
        MiraCookie section = add("Section " + std::to_string(c + 1) + "." + std::to_string(s + 1));
        node(chapter).children.push_back(section);
        if (c != 0 || s >= 2) continue;
        for (int p = 0; p < 8; ++p) {
          node(section).children.push_back(
              add("Subsection " + std::to_string(c + 1) + "." + std::to_string(s + 1) + "." + std::to_string(p + 1)));
        }
      }
    }
  }

  MiraCookie root() const { return root_; }
  size_t entries() const { return nodes_.size() - 1; }
  Node& node(MiraCookie cookie) { return *nodes_.at(cookie); }
  MiraCookie child(MiraCookie parent, size_t i) { return node(parent).children.at(i); }
  MiraCookie byLabel(const std::string& label) {
    for (auto& [cookie, n] : nodes_)
      if (n->label == label) return cookie;
    return nullptr;
  }
  std::vector<std::string> released;
  bool answerImages = true;

  const MiraCookieVector* childrenOfCookie(MiraCookie cookie) override {
    log_.push_back("children " + node(cookie).label);
    return &node(cookie).children;
  }
  MiraCookieAction actionForCookie(MiraCookie) override {
    Log* log = &log_;
    return [log, this](mira::platform::Object* delegate, MiraCookie picked) {
      log->push_back(std::string(delegate == this ? "action " : "action (other delegate) ") + node(picked).label);
    };
  }
  std::optional<std::string> labelForCookie(MiraCookie cookie) override { return node(cookie).label; }
  std::optional<mira::platform::Ref<mira::platform::Image>> imageForCookie(MiraCookie) override {
    if (!answerImages) return std::nullopt;
    return SquareIcon();
  }
  std::optional<bool> isCheckedForCookie(MiraCookie cookie) override { return node(cookie).checked; }
  std::optional<bool> cookieHasChildren(MiraCookie cookie) override { return !node(cookie).children.empty(); }
  bool answersReleaseChildrenForCookie() const override { return true; }
  void releaseChildrenForCookie(MiraCookie cookie, const MiraCookieVector* vector) override {
    if (vector == &node(cookie).children) released.push_back(node(cookie).label);
  }

 private:
  MiraCookie add(const std::string& label) {
    auto n = std::make_unique<Node>();
    n->label = label;
    auto cookie = reinterpret_cast<MiraCookie>(n.get());
    nodes_[cookie] = std::move(n);
    return cookie;
  }
  Log& log_;
  MiraCookie root_ = nullptr;
  std::map<MiraCookie, std::unique_ptr<Node>> nodes_;
};

// A container that only logs.
class LoggingContainer : public mira::platform::Object, public MiraUITableViewDelegate {
 public:
  explicit LoggingContainer(Log& log) : log_(log) {}
  void dismiss() override { log_.push_back("dismiss"); }

 private:
  Log& log_;
};

}  // namespace toolkit_test
