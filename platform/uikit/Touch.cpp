#include "platform/uikit/Touch.h"

#include "platform/uikit/View.h"

namespace mira::ui {

Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

Event Event::touches(std::vector<TouchInput> inputs, double timestamp) {
  Event e;
  e.type_ = Type::Touches;
  e.inputs_ = std::move(inputs);
  e.timestamp_ = timestamp;
  return e;
}

Event Event::text(std::string text, double timestamp) {
  Event e;
  e.type_ = Type::Text;
  e.text_ = std::move(text);
  e.timestamp_ = timestamp;
  return e;
}

Event Event::system(SystemEvent s, double timestamp) {
  Event e;
  e.type_ = Type::System;
  e.system_ = s;
  e.timestamp_ = timestamp;
  return e;
}

TouchSet Event::touchesForView(const View* view) const {
  TouchSet out;
  for (Touch* t : all_)
    if (View* v = t->view(); v && (v == view || v->isDescendantOfView(view))) out.push_back(t);
  return out;
}

}  // namespace mira::ui
