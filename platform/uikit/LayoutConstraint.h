// Layout constraints of the form  first.attribute = second.attribute × multiplier + constant  (or a
// constant alone), held by a common ancestor and solved in its layout pass for the views that do not
// translate their autoresizing mask into constraints. Equalities only.
#pragma once

#include <vector>

#include "platform/foundation/Object.h"

namespace mira::ui {

class View;

enum class LayoutAttribute : uint8_t {
  NotAnAttribute, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY
};
enum class LayoutRelation : int8_t { Equal = 0 };

class LayoutConstraint : public platform::Object {
 public:
  static platform::Ref<LayoutConstraint> constraintWithItem(View* first, LayoutAttribute firstAttribute,
                                                            LayoutRelation relation, View* second,
                                                            LayoutAttribute secondAttribute, double multiplier,
                                                            double constant);

  // nullptr once the view is gone.
  View* firstItem() const { return first_.expired() ? nullptr : static_cast<View*>(const_cast<void*>(first_.address())); }
  View* secondItem() const {
    return second_.expired() ? nullptr : static_cast<View*>(const_cast<void*>(second_.address()));
  }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  // Changing the constant marks the holder for layout.
  void setConstant(double c);
  bool isAlive() const;

 private:
  LayoutConstraint() = default;
  friend class View;
  platform::Weak<View> first_, second_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute, secondAttribute_ = LayoutAttribute::NotAnAttribute;
  double multiplier_ = 1, constant_ = 0;
  platform::Weak<View> holder_;
};

// Solves `constraints` held by `holder` and sets the frames of the views they place.
void SolveConstraints(View& holder, const std::vector<platform::Ref<LayoutConstraint>>& constraints);

}  // namespace mira::ui
