// Sample objects and values for the table test of the DelegateBlocks family: the platform object a
// member serves, an argument of each parameter type a delegate method takes, an answer that differs
// from a given one, and what of an argument is compared to check that it arrived unchanged.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImagePickerController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/SearchBar.h"
#include "platform/uikit/SearchDisplayController.h"
#include "platform/uikit/SharingControllers.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/WebView.h"

namespace mira::delegateblocks {

// What of an argument the test compares: the address of an object or of a referenced value (an
// argument passed on by reference must be the very one the platform passed), else the value.
template <class T>
auto Capture(T x) {
  if constexpr (std::is_reference_v<T>)
    return static_cast<const void*>(&x);
  else if constexpr (std::is_pointer_v<T>)
    return static_cast<const void*>(x);
  else
    return x;
}

// Whether an unset answer is the table's: objects made fresh (an empty cell) match by presence.
template <class T>
bool SameAnswer(const T& a, const T& b) {
  return a == b;
}
template <class T>
bool SameAnswer(const platform::Ref<T>& a, const platform::Ref<T>& b) {
  return bool(a) == bool(b);
}
template <class T>
bool SameAnswer(const platform::Ref<T>& a, std::nullptr_t) {
  return !a;
}
template <class T>
bool SameAnswer(T* a, std::nullptr_t) {
  return a == nullptr;
}
template <class T>
bool SameAnswer(const std::optional<T>& a, std::nullopt_t) {
  return !a;
}
template <class T>
bool SameAnswer(const std::optional<T>& a, const T& b) {
  return a && *a == b;
}
inline bool SameAnswer(double a, double b) { return a == b; }
inline bool SameAnswer(int a, int b) { return a == b; }

class Samples {
 public:
  // The object a member serves.
  template <class T>
  T& object() {
    return fresh<T>();
  }
  // The member's object as the first parameter's type.
  template <class P, class T>
  P self(T& object) {
    if constexpr (std::is_pointer_v<P>)
      return &object;
    else
      return object;
  }

  // An argument at `position` (1 on; 0 is the object itself).
  template <class P>
  P arg(int position) {
    using U = std::remove_cvref_t<std::remove_pointer_t<P>>;
    if constexpr (std::is_pointer_v<P>) {
      return &fresh<U>();
    } else if constexpr (std::is_reference_v<P>) {
      if constexpr (std::is_base_of_v<platform::Object, U>)
        return fresh<U>();
      else
        return keep(value<U>(position));
    } else {
      return value<U>(position);
    }
  }

  // An answer the unset answer `a` is not.
  bool distinctFrom(bool a) { return !a; }
  int distinctFrom(int a) { return a + 7; }
  double distinctFrom(double a) { return a + 12.25; }
  std::string distinctFrom(const std::string& a) { return a + "Remove"; }
  std::optional<std::string> distinctFrom(const std::optional<std::string>&) { return "Title"; }
  std::optional<std::vector<std::string>> distinctFrom(const std::optional<std::vector<std::string>>&) {
    return std::vector<std::string>{"A", "B"};
  }
  std::optional<ui::IndexPath> distinctFrom(const std::optional<ui::IndexPath>&) { return ui::IndexPath{7, 8}; }
  ui::TableViewCellEditingStyle distinctFrom(ui::TableViewCellEditingStyle a) {
    return a == ui::TableViewCellEditingStyle::Insert ? ui::TableViewCellEditingStyle::Delete
                                                      : ui::TableViewCellEditingStyle::Insert;
  }
  ui::View* distinctFrom(ui::View*) { return &fresh<ui::View>(); }
  platform::Ref<ui::View> distinctFrom(const platform::Ref<ui::View>&) { return platform::make<ui::View>(); }
  platform::Ref<ui::TableViewCell> distinctFrom(const platform::Ref<ui::TableViewCell>&) {
    return platform::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "answer");
  }

  // A new object of class T, kept alive as long as the samples.
  template <class T>
  T& fresh() {
    platform::Ref<T> r;
    const ui::Rect frame = ui::Rect::make(0, 0, 320, 480);
    if constexpr (std::is_same_v<T, ui::TableView> || std::is_same_v<T, ui::TextView>) {
      r = platform::make<T>(frame);
    } else if constexpr (std::is_same_v<T, ui::ActionSheet>) {
      r = platform::make<T>("Sheet", nullptr, "Cancel", "", std::vector<std::string>{"One"});
    } else if constexpr (std::is_same_v<T, ui::AlertView>) {
      r = platform::make<T>("Alert", "Message", nullptr, "OK", std::vector<std::string>{});
    } else if constexpr (std::is_same_v<T, ui::DocumentInteractionController>) {
      r = platform::make<T>("file:///nowhere/sample.pdf");
    } else if constexpr (std::is_same_v<T, ui::PrintInteractionController>) {
      r = platform::Ref<T>(&ui::PrintInteractionController::sharedPrintController());
    } else if constexpr (std::is_same_v<T, ui::SearchDisplayController>) {
      r = platform::make<T>(&fresh<ui::SearchBar>(), &fresh<ui::ViewController>());
    } else if constexpr (std::is_same_v<T, ui::PopoverController>) {
      r = platform::make<T>(&fresh<ui::ViewController>());
    } else {
      r = platform::make<T>();
    }
    T& t = *r;
    objects_.push_back(platform::Ref<platform::Object>(std::move(r)));
    return t;
  }

 private:
  template <class U>
  U value(int position) {
    if constexpr (std::is_same_v<U, bool>) return true;
    else if constexpr (std::is_same_v<U, int>) return 10 + position;
    else if constexpr (std::is_same_v<U, double>) return 0.5 + position;
    else if constexpr (std::is_same_v<U, std::string>) return "argument " + std::to_string(position);
    else if constexpr (std::is_same_v<U, ui::IndexPath>) return ui::IndexPath{position, 20 + position};
    else if constexpr (std::is_same_v<U, ui::TextRange>) return ui::TextRange{size_t(position), 3};
    else if constexpr (std::is_same_v<U, ui::TableViewCellEditingStyle>) return ui::TableViewCellEditingStyle::Insert;
    else if constexpr (std::is_same_v<U, ui::WebViewNavigationType>) return ui::WebViewNavigationType::Reload;
    else if constexpr (std::is_same_v<U, platform::Error>) return platform::Error{"SampleDomain", -position, {}};
    else if constexpr (std::is_same_v<U, net::URLRequest>) {
      net::URLRequest r;
      r.url = "https://example.test/" + std::to_string(position);
      return r;
    } else if constexpr (std::is_same_v<U, ui::PickedMedia>) {
      return ui::PickedMedia{"public.image", nullptr, "/tmp/picked.png", "/pictures/original.png"};
    } else {
      static_assert(sizeof(U) == 0, "no sample value for this parameter type");
    }
  }
  template <class U>
  U& keep(U v) {
    auto p = std::make_shared<U>(std::move(v));
    values_.push_back(p);
    return *p;
  }

  std::vector<platform::Ref<platform::Object>> objects_;
  std::deque<std::shared_ptr<void>> values_;
};

}  // namespace mira::delegateblocks
