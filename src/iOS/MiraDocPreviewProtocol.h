// What the screens around the preview of a file that is not a PDF file ask of it: the file's local
// path and its cloud asset id (none for a file that is not in the cloud store), which a public
// link sets once the file has been uploaded. The preview adopts it; its share menu holds the
// preview weakly through it.
#pragma once

#include <optional>
#include <string>

#include "reader_ios_src/MiraWeakProtocol.h"

namespace talvoreader {

class MiraDocPreviewProtocol {
 public:
  virtual ~MiraDocPreviewProtocol() = default;
  virtual std::string filePath() const = 0;
  virtual std::optional<std::string> assetID() const = 0;
  virtual void setAssetID(const std::optional<std::string>& assetID) = 0;
};

using MiraWeakDocPreview = MiraWeakProtocol<MiraDocPreviewProtocol>;

}  // namespace talvoreader
