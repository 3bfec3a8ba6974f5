// The MIME type a file path's extension stands for, and the size of a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"

// The MIME types of the image encodings the capture chooses between, and the formats the platform's
// type table may not know: desktop publishing, vector drawing and page layout.
#define NSFILEMANAGER_CONSTANTS(X)                                     \
  X(string, jpegMimeType, "image/jpeg")                                \
  X(string, pngMimeType, "image/png")                                  \
  X(string, publisherExtension, "pub")                                 \
  X(string, publisherMimeType, "application/vnd.ms-publisher")         \
  X(string, illustratorExtension, "ai")                                \
  X(string, illustratorMimeType, "application/illustrator")           \
  X(string, indesignExtension, "indd")                                 \
  X(string, indesignMimeType, "application/x-indesign")

BB_DECLARE_CONSTANTS(NSFileManagerConstants, NSFILEMANAGER_CONSTANTS);

// NSFileManager(BuildingBlocks)
struct NSFileManager_BuildingBlocks {
  // The MIME type of the lower-cased path's extension: the platform's type table first, then the
  // vector-drawing, page-layout and publishing constants in that order; nullopt when none knows it.
  static std::optional<std::string> mimeTypeForPath(const std::string& path);
  // The file's size in bytes; 0 when its attributes cannot be read.
  static uint64_t fileSizeForPath(const std::string& path);
};
