// The two protocols through which every file list sees and edits its rows. MiraFileInfo draws,
// searches and opens an entry; QorMutableFileInfo adds the capabilities and edit operations of
// entries whose name, folder or existence the user can change. A file info announces a new icon
// with the key-value change of "icon" (cells observe it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace mira::ui {
class NavigationController;
}

class MiraFileInfo : public mira::platform::Object {
 public:
  // Opens the entry; the list passes its own navigation controller.
  virtual void selectWithDestination(mira::ui::NavigationController* destination) = 0;
  virtual mira::platform::Ref<mira::platform::Image> icon() const = 0;
  // As stored, files with their extension.
  virtual std::string name() const = 0;
  // The name offered in the rename dialog.
  virtual std::string displayName() const = 0;
  virtual std::string path() const = 0;
  virtual std::optional<mira::platform::Date> displayDate() const = 0;
  virtual uint32_t size() const = 0;
  virtual bool isDirectory() const = 0;
  virtual std::string searchableText() const = 0;
  virtual bool isRecentFileInfo() const = 0;
};

class QorMutableFileInfo : public MiraFileInfo {
 public:
  using Success = std::function<void()>;
  using Failure = std::function<void(const mira::platform::Error&)>;

  virtual bool canExport() const = 0;
  virtual bool canMakeFolio() const = 0;
  virtual bool canUpload() const = 0;
  virtual bool canDelete() const = 0;
  virtual void deleteWithSuccess(Success success, Failure failure) = 0;
  virtual bool canRename() const = 0;
  virtual void renameWithFilename(const std::string& filename, Success success, Failure failure) = 0;
  virtual bool duplicate() = 0;
  virtual bool canDuplicate() const = 0;
  virtual bool canMove() const = 0;
  virtual bool canMoveToPath(const std::string& folderPath) const = 0;
  virtual bool moveToPath(const std::string& folderPath) = 0;
  // Checks of a proposed new name in the entry's own folder.
  virtual bool filenameHasValidCharacters(const std::optional<std::string>& filename) const = 0;
  virtual bool filenameIsValidLength(const std::string& filename) const = 0;
  virtual bool filenameExists(const std::string& filename) const = 0;
};
