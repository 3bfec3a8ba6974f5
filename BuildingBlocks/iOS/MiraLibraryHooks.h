// Calls the toolkit makes into the document library, which registers them at start-up (the library
// stands above the toolkit). An unregistered hook does nothing.
#pragma once

#include <functional>

class MiraLibraryHooks {
 public:
  // Removes the temporary folder of flattened document copies (a failure is ignored). The mail
  // share calls it when the composer finishes.
  static void setDeleteTempDirectoryForFlattenedCopies(std::function<void()> hook);
  static void deleteTempDirectoryForFlattenedCopies();
};
