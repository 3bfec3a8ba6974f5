// Pasteboards: the general one and named ones, shared between processes of the same user as files
// of mode 0600 in $XDG_RUNTIME_DIR/mira/pasteboards (a private folder in the temporary directory
// when the runtime folder is not set). Names from outside are reduced to a safe file name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace mira::platform {

class Pasteboard : public Object {
 public:
  static constexpr const char* kGeneralName = "general";
  static constexpr const char* kUTF8PlainTextType = "public.utf8-plain-text";

  static Ref<Pasteboard> generalPasteboard();
  // The named pasteboard; nullptr when it does not exist and `create` is false.
  static Ref<Pasteboard> pasteboardWithName(const std::string& name, bool create);
  static void removePasteboardWithName(const std::string& name);
  // The folder the pasteboards live in (created owner-only on first use).
  static std::string storageDirectory();
  // The file name a pasteboard name maps to: letters, digits, ".", "-" and "_" only, no leading
  // dot, at most 100 characters; a name that had to change gets a hash of the original appended.
  static std::string safeFileName(const std::string& name);

  // The window system's clipboard, while a window is open: the general pasteboard's text is also
  // set there, and text another program put there is what the general pasteboard holds. Installed
  // by the window layer (empty functions remove it); headless, the pasteboard file alone holds it.
  struct SystemClipboard {
    std::function<void(const std::string&)> setText;
    // The clipboard's text; nothing when it holds none.
    std::function<std::optional<std::string>()> text;
  };
  static void setSystemClipboard(SystemClipboard clipboard);

  const std::string& name() const { return name_; }

  // Replaces the contents with one item.
  void setString(const std::string& text);
  std::optional<std::string> string() const;
  void setDataForPasteboardType(const Data& data, const std::string& type);
  std::optional<Data> dataForPasteboardType(const std::string& type) const;
  std::vector<std::string> pasteboardTypes() const;
  // Raised by every change, also by other processes.
  int64_t changeCount() const;

 private:
  explicit Pasteboard(std::string name);
  Value load() const;
  // Takes text another program put on the system clipboard into the general pasteboard.
  void takeSystemText() const;
  bool store(const Value::Dictionary& items) const;
  std::string filePath() const;

  std::string name_;
};

}  // namespace mira::platform
