// An entry of the documents-streaming queue: a queue entry with the local document it streams and a
// dirty flag (while set, a finished entry stays listed). Besides the base keys its archive holds the
// flag, the local path, and whether an upload of it was ever sent (so that a later attempt first
// looks for the copy an earlier one may have left in the automatic-upload folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "reader_ios_src/QorServicesQueueFileInfo.h"

#define QOR_SERVICES_QSF_QUEUE_FILE_INFO_CONSTANTS(X) \
  X(string, isDirty, "isDirty")                      \
  X(string, localFilePath, "localFilePath")          \
  X(string, uploadAttemptStarted, "uploadAttemptStarted")
BB_DECLARE_CONSTANTS(QorServicesQSFQueueFileInfoConstants, QOR_SERVICES_QSF_QUEUE_FILE_INFO_CONSTANTS);

class QorServicesQSFQueueFileInfo : public QorServicesQueueFileInfo {
 public:
  static constexpr const char* kClassName = "QorServicesQSFQueueFileInfo";

  // The base entry of the local document (its name, size and dates), streaming that document.
  static mira::platform::Ref<QorServicesQSFQueueFileInfo> initWithLocalFilePath(
      const std::string& localFilePath, const std::optional<std::string>& assetID, int32_t fileTransferType,
      int32_t lastViewedPage, const std::string& userBookmarksJSONString, bool isShared, bool isDirty);
  // An entry that names a cloud asset only (page -1, no bookmarks, not shared, no local path).
  static mira::platform::Ref<QorServicesQSFQueueFileInfo> initWithPath(const std::string& path,
                                                                        const std::optional<std::string>& assetID,
                                                                        int32_t fileTransferType, bool isDirty);

  static void registerForKeyedUnarchiving();
  // nullptr for an archive whose values have the wrong kinds.
  static mira::platform::Ref<mira::platform::Object> initWithCoder(mira::platform::KeyedUnarchiver& coder);
  std::string classNameForKeyedArchiver() const override { return kClassName; }
  void encodeWithCoder(mira::platform::KeyedArchiver& coder) const override;

  bool isEqual(const mira::platform::Object* other) const override;
  // Each ends in the streaming queue's failure handling. A 404 of a save first forgets the cached
  // asset; a 503 or a time-out of an upload counts as a network failure (and the store is asked
  // again whether it allows automatic uploads).
  void saveFailedWithError(const mira::platform::Error& error) override;
  void uploadFailedWithError(const mira::platform::Error& error) override;
  void putMetadataFailedWithError(const mira::platform::Error& error);

  bool isDirty() const { return isDirty_; }
  void setIsDirty(bool dirty) { isDirty_ = dirty; }
  const std::optional<std::string>& localFilePath() const { return localFilePath_; }
  void setLocalFilePath(const std::optional<std::string>& path) { localFilePath_ = path; }
  bool uploadAttemptStarted() const { return uploadAttemptStarted_; }
  void setUploadAttemptStarted(bool started) { uploadAttemptStarted_ = started; }

 private:
  bool isDirty_ = false;
  std::optional<std::string> localFilePath_;
  bool uploadAttemptStarted_ = false;
};
