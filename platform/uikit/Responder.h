// Responders: the chain touches and actions travel along (a view, then its superview, up to the
// window), and the one first responder of the application, which receives typed text and decides
// whether the keyboard is shown.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace mira::ui {

class Touch;
class Event;
struct KeyPress;
using TouchSet = std::vector<Touch*>;

class Responder : public platform::Object {
 public:
  ~Responder() override;

  // The next responder in the chain (the superview for a view), or nullptr at its end.
  virtual Responder* nextResponder() const { return nullptr; }

  // Touch delivery. The default passes the touches on to the next responder.
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);

  // First responder. A responder that cannot become first, or whose current first responder will
  // not resign, refuses (false). Becoming first resigns the previous one.
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Called after this responder stopped being first, by resigning or by a forced endEditing.
  virtual void didResignFirstResponder() {}
  static Responder* currentFirstResponder();

  // A responder that takes typed text (the keyboard is shown while one is first).
  virtual bool isTextInput() const { return false; }
  virtual void insertText(const std::string&) {}
  virtual void deleteBackward() {}

  // A key press travelling along the chain from the first responder: answers whether this
  // responder took it. The default takes Backspace and Space for a text responder, and for a first
  // responder that adopts the text-input protocol the caret and edit keys (TextInput.h); it passes
  // the others to the next responder.
  virtual bool keyDown(const KeyPress& key);

  // Edit-menu actions ("copy:", "paste:", or the application's own names): whether this responder
  // performs `action` now, and performing it. The menu asks along the chain from the first
  // responder and sends the action to the first that answers yes.
  // A first responder that adopts the text-input protocol answers the edit actions of its
  // selection ("selectAll:", "copy:", "cut:", "paste:"); others answer none.
  virtual bool canPerformAction(const std::string& action, platform::Object* sender) const;
  virtual void performAction(const std::string& action, platform::Object* sender);

 protected:
  // Clears the first responder without asking it (endEditing with force).
  static void clearFirstResponder();
};

}  // namespace mira::ui
