/*
 * Builds the events a window delivers, reads key presses from their written names, and gives a
 * touch's position relative to a view. Each Event factory sets the type, the time and the one
 * payload that belongs to that type; the other payloads keep their defaults, so a reader checks
 * type() first. The list behind touchesForView starts empty and is filled during delivery.
 */
#include "platform/uikit/Touch.h"

#include <cctype>

#include "platform/uikit/View.h"

namespace mira::ui {

Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  // Converted through the view's placement at the time of the call, so if the view itself has
  // moved since, the result is not where the finger was in it then.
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

Event Event::key(KeyPress key, double timestamp) {
  Event e;
  e.type_ = Type::Key;
  e.key_ = key;
  e.timestamp_ = timestamp;
  return e;
}

Event Event::wheel(WheelInput wheel, double timestamp) {
  Event e;
  e.type_ = Type::Wheel;
  e.wheel_ = wheel;
  e.timestamp_ = timestamp;
  return e;
}

std::optional<KeyPress> KeyPress::fromName(std::string_view name) {
  KeyPress k;
  const auto lower = [](std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative char values.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Strips one modifier per turn: "Ctrl+Shift+PageDown" sets both bits and leaves "PageDown". A
  // repeated or unknown modifier fails the whole name, and a trailing '+' ends the loop.
  for (;;) {
    const size_t plus = name.find('+');
    if (plus == std::string_view::npos || plus + 1 >= name.size()) break;
    const std::string mod = lower(name.substr(0, plus));
    if (mod == "ctrl" && !k.control()) k.modifiers |= KeyModifierControl;
    else if (mod == "shift" && !k.shift()) k.modifiers |= KeyModifierShift;
    else return std::nullopt;
    name.remove_prefix(plus + 1);
  }
  static const std::pair<const char*, Key> kNamed[] = {
      {"return", Key::Return}, {"enter", Key::Return},       {"escape", Key::Escape}, {"tab", Key::Tab},
      {"left", Key::Left},     {"right", Key::Right},        {"up", Key::Up},         {"down", Key::Down},
      {"pageup", Key::PageUp}, {"pagedown", Key::PageDown},  {"home", Key::Home},     {"end", Key::End},
      {"space", Key::Space},   {"delete", Key::Delete},      {"backspace", Key::Backspace}};
  const std::string n = lower(name);
  for (const auto& [text, key] : kNamed)
    if (n == text) {
      k.key = key;
      return k;
    }
  k.key = Key::Character;
  // '+' has to be spelled out because the loop above takes it as the separator. Letters arrive
  // lowered, so "A" gives 'a' without Shift.
  if (n == "plus") k.character = '+';
  else if (n == "minus") k.character = '-';
  else if (n.size() == 1 && (std::isalnum(static_cast<unsigned char>(n[0])) || n[0] == '=' || n[0] == '-'))
    k.character = n[0];
  else
    return std::nullopt;
  return k;
}

TouchSet Event::touchesForView(const View* view) const {
  TouchSet out;
  for (Touch* t : all_)
    if (View* v = t->view(); v && (v == view || v->isDescendantOfView(view))) out.push_back(t);
  return out;
}

}  // namespace mira::ui
