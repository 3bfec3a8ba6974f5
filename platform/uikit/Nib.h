// Interface files and storyboards as a registry of builders: code registers how to build each
// named interface, and loading calls that builder with the owner and the device idiom. Names are
// the program's own arrangement, never data: an unknown name is a consistency stop that names it.
// Registering a name again replaces its builder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {

class Nib {
 public:
  // Answers the top-level objects of the interface (views, controllers, ...).
  using Builder = std::function<std::vector<Ref<platform::Object>>(platform::Object* owner, platform::UserInterfaceIdiom)>;

  static void registerBuilder(const std::string& name, Builder builder);
  static bool hasNibNamed(const std::string& name);
  // Builds the interface `name` for `owner` with the current device's idiom.
  static std::vector<Ref<platform::Object>> loadNibNamed(const std::string& name, platform::Object* owner);
};

class Storyboard : public platform::Object {
 public:
  using SceneBuilder = std::function<Ref<ViewController>(platform::UserInterfaceIdiom)>;

  static void registerScene(const std::string& storyboard, const std::string& identifier, SceneBuilder builder);
  static bool hasSceneNamed(const std::string& storyboard, const std::string& identifier);
  // The storyboard `name` (it must have at least one registered scene).
  static Ref<Storyboard> storyboardWithName(const std::string& name);
  Ref<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier) const;
  const std::string& name() const { return name_; }

  explicit Storyboard(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

}  // namespace mira::ui
