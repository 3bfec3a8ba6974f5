#include "platform/uikit/Responder.h"

#include "platform/uikit/Keyboard.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/View.h"

namespace mira::ui {

using platform::Ref;

namespace {
// UI objects live on the main thread; the first responder is read and written there only.
Responder* gFirstResponder = nullptr;
}  // namespace

Responder::~Responder() {
  if (gFirstResponder == this) {
    gFirstResponder = nullptr;
    Keyboard::shared().firstResponderChanged(nullptr);
  }
}

void Responder::touchesBegan(const TouchSet& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesCancelled(t, e);
}

bool Responder::keyDown(const KeyPress& key) {
  // A text responder takes the keys that edit text.
  if (isTextInput() && key.modifiers == 0) {
    if (key.key == Key::Backspace) {
      deleteBackward();
      return true;
    }
    if (key.key == Key::Space) {
      insertText(" ");
      return true;
    }
  }
  if (auto* input = dynamic_cast<TextInput*>(this); input && isFirstResponder()) {
    Ref<Responder> keep(this);
    if (TextInputSelection::keyDown(*input, key)) return true;
  }
  if (Responder* n = nextResponder()) return n->keyDown(key);
  return false;
}

bool Responder::canPerformAction(const std::string& action, platform::Object*) const {
  const auto* input = dynamic_cast<const TextInput*>(this);
  return input && isFirstResponder() && TextInputSelection::canPerformAction(*input, action);
}

void Responder::performAction(const std::string& action, platform::Object*) {
  auto* input = dynamic_cast<TextInput*>(this);
  if (!input || !isFirstResponder()) return;
  Ref<Responder> keep(this);
  TextInputSelection::performAction(*input, action);
}

bool Responder::becomeFirstResponder() {
  if (gFirstResponder == this) return true;
  if (!canBecomeFirstResponder()) return false;
  if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
  gFirstResponder = this;
  Keyboard::shared().firstResponderChanged(this);
  return true;
}

bool Responder::resignFirstResponder() {
  if (gFirstResponder != this) return true;
  if (!canResignFirstResponder()) return false;
  gFirstResponder = nullptr;
  Keyboard::shared().firstResponderChanged(nullptr);
  didResignFirstResponder();
  return true;
}

void Responder::clearFirstResponder() {
  if (!gFirstResponder) return;
  Ref<Responder> old(gFirstResponder);
  gFirstResponder = nullptr;
  Keyboard::shared().firstResponderChanged(nullptr);
  old->didResignFirstResponder();
}

bool Responder::isFirstResponder() const { return gFirstResponder == this; }

Responder* Responder::currentFirstResponder() { return gFirstResponder; }

}  // namespace mira::ui
