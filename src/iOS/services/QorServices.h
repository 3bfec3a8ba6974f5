// Trimmed paths: the form in which the records of the library and the services keep local files.
// Documents form: the text of an absolute path after the Documents folder's own name, beginning
// with "/", resolved against the Documents folder. Application Support form: the text from the
// Application Support folder's own name on, resolved against that folder's parent.
#pragma once

#include <optional>
#include <string>

struct QorServices {
  // The Documents folder with `trimmed` appended, standardized.
  static std::string documentsFilePathFromTrimmedPath(const std::string& trimmed);
  // The text after the first occurrence of the Documents folder's name; the path standardized when
  // it has fewer than two components or does not hold the name.
  static std::string trimmedPathFromDocumentsFilePath(const std::string& path);
  // nullopt for a trimmed path without components.
  static std::optional<std::string> fullPathFromTrimmedPath(const std::string& trimmed);
  static std::string trimmedPathFromFullPath(const std::string& path);
};
