/*
 * Keeps builders for named interfaces and storyboard scenes in one mutex-guarded registry and runs
 * them on request. Registration stores a function; loading copies it out under the lock, releases
 * the lock and then calls it with the current device idiom. A Storyboard object holds just its
 * name and looks its scenes up at each request, so scenes registered after it was made are found
 * too.
 */
#include "platform/uikit/Nib.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {

namespace {

struct Registry {
  std::mutex m;
  std::map<std::string, Nib::Builder> nibs;
  std::map<std::string, std::map<std::string, Storyboard::SceneBuilder>> storyboards;
};

Registry& Shared() {
  // Built on first use, so registrations made during static initialization find it ready whatever
  // the order of source files.
  static Registry r;
  return r;
}

platform::UserInterfaceIdiom Idiom() { return Screen::mainScreen().profile().idiom; }

}  // namespace

void Nib::registerBuilder(const std::string& name, Builder builder) {
  std::lock_guard lock(Shared().m);
  Shared().nibs[name] = std::move(builder);
}

bool Nib::hasNibNamed(const std::string& name) {
  std::lock_guard lock(Shared().m);
  return Shared().nibs.count(name) > 0;
}

std::vector<Ref<platform::Object>> Nib::loadNibNamed(const std::string& name, platform::Object* owner) {
  // The builder is copied and run outside the lock: the mutex is not recursive, and a builder that
  // loads another interface would otherwise deadlock.
  Builder builder;
  {
    std::lock_guard lock(Shared().m);
    auto it = Shared().nibs.find(name);
    if (it != Shared().nibs.end()) builder = it->second;
  }
  // Reached with an empty function both when the name is unknown and when an empty builder was
  // registered.
  if (!builder) {
    std::fprintf(stderr, "mira: no interface file named \"%s\" is registered\n", name.c_str());
    MIRA_CONSISTENCY_FAILURE();
  }
  return builder(owner, Idiom());
}

void Storyboard::registerScene(const std::string& storyboard, const std::string& identifier, SceneBuilder builder) {
  std::lock_guard lock(Shared().m);
  // The first scene creates the storyboard's entry, which is what makes storyboardWithName accept
  // the name.
  Shared().storyboards[storyboard][identifier] = std::move(builder);
}

bool Storyboard::hasSceneNamed(const std::string& storyboard, const std::string& identifier) {
  std::lock_guard lock(Shared().m);
  // Uses find, not the index operator, which would create an empty storyboard merely by asking.
  auto board = Shared().storyboards.find(storyboard);
  return board != Shared().storyboards.end() && board->second.count(identifier) > 0;
}

Ref<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
  bool known;
  {
    std::lock_guard lock(Shared().m);
    known = Shared().storyboards.count(name) > 0;
  }
  if (!known) {
    std::fprintf(stderr, "mira: no storyboard named \"%s\" is registered\n", name.c_str());
    MIRA_CONSISTENCY_FAILURE();
  }
  return platform::make<Storyboard>(name);
}

// Each call runs the builder again. A missing storyboard and a missing scene end in the same
// failure.
Ref<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) const {
  SceneBuilder builder;
  {
    std::lock_guard lock(Shared().m);
    auto board = Shared().storyboards.find(name_);
    if (board != Shared().storyboards.end()) {
      auto it = board->second.find(identifier);
      if (it != board->second.end()) builder = it->second;
    }
  }
  if (!builder) {
    std::fprintf(stderr, "mira: storyboard \"%s\" has no scene \"%s\"\n", name_.c_str(), identifier.c_str());
    MIRA_CONSISTENCY_FAILURE();
  }
  Ref<ViewController> c = builder(Idiom());
  if (!c) {
    std::fprintf(stderr, "mira: scene \"%s\" of storyboard \"%s\" built nothing\n", identifier.c_str(), name_.c_str());
    MIRA_CONSISTENCY_FAILURE();
  }
  return c;
}

}  // namespace mira::ui
