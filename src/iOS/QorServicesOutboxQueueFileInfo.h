// An entry of the Outbox: a queue entry with what the Outbox list shows and the conversions need
// (conversion state, the reason shown for a failed or waiting entry, export format and language,
// the conversion's result name and when it was asked for). Besides the base keys its archive holds
// the icon and these values, and whether an upload was ever started (so that a later attempt first
// looks for the copy an earlier one may have left on the store).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorServicesConversionOutbox.h"
#include "reader_ios_src/QorServicesQueueFileInfo.h"

#define QOR_SERVICES_OUTBOX_QUEUE_FILE_INFO_CONSTANTS(X)                       \
  X(string, iconData, "iconData")                                              \
  X(string, fileConversionIntermediateState, "fileConversionIntermediateState") \
  X(string, fileTransferErrorReason, "fileTransferErrorReason")                \
  X(string, exportFormat, "exportFormat")                                      \
  X(string, exportLanguage, "exportLanguage")                                  \
  X(string, convertedFileName, "convertedFileName")                            \
  X(string, timestamp, "timestamp")                                            \
  X(string, uploadAttemptStarted, "uploadAttemptStarted")
BB_DECLARE_CONSTANTS(QorServicesOutboxQueueFileInfoConstants, QOR_SERVICES_OUTBOX_QUEUE_FILE_INFO_CONSTANTS);

class QorServicesOutboxQueueFileInfo : public QorServicesQueueFileInfo, public QorServicesConversionEntry {
 public:
  static constexpr const char* kClassName = "QorServicesOutboxQueueFileInfo";
  // An icon stored larger than this (bytes, or pixels a side) is not decoded; the file-kind icon is
  // shown instead.
  static constexpr size_t kMaxIconBytes = 256u << 10;
  static constexpr uint32_t kMaxIconSide = 1024;

  static mira::platform::Ref<QorServicesOutboxQueueFileInfo> initWithPath(const std::string& path,
                                                                          const std::optional<std::string>& assetID,
                                                                          int32_t fileTransferType,
                                                                          int32_t lastViewedPage,
                                                                          const std::string& userBookmarksJSONString,
                                                                          bool isShared);
  // An export or create entry: page -1, the empty bookmark list, not shared.
  static mira::platform::Ref<QorServicesOutboxQueueFileInfo> initWithPath(const std::string& path,
                                                                          const std::optional<std::string>& assetID,
                                                                          int32_t fileTransferType,
                                                                          const std::optional<std::string>& exportFormat,
                                                                          const std::optional<std::string>& exportLanguage);

  // Registers the decoder under this class's name and reads the earlier versions' class names
  // ("MiraCobaltfenOutboxFileInfo", "MiraServicesOutboxFileInfo", and "QorCobaltfenFileMetadata"
  // for the metadata) as the current ones.
  static void registerForKeyedUnarchiving();
  // nullptr for an archive whose values have the wrong kinds.
  static mira::platform::Ref<mira::platform::Object> initWithCoder(mira::platform::KeyedUnarchiver& coder);
  std::string classNameForKeyedArchiver() const override { return kClassName; }
  void encodeWithCoder(mira::platform::KeyedArchiver& coder) const override;

  bool isEqual(const mira::platform::Object* other) const override;
  bool isOutbox() const { return true; }
  // A completed entry opens its cloud file; a failed or waiting one shows its reason.
  void selectWithDestination(mira::ui::NavigationController* destination) override;
  // Set the reason by the error, then report the failure to the Outbox.
  void saveFailedWithError(const mira::platform::Error& error) override;
  void uploadFailedWithError(const mira::platform::Error& error) override;

  int32_t fileConversionIntermediateState() const { return fileConversionIntermediateState_; }
  void setFileConversionIntermediateState(int32_t state) { fileConversionIntermediateState_ = state; }
  const std::string& fileTransferErrorReason() const { return fileTransferErrorReason_; }
  void setFileTransferErrorReason(const std::string& reason) { fileTransferErrorReason_ = reason; }
  const std::optional<std::string>& exportFormat() const { return exportFormat_; }
  void setExportFormat(const std::optional<std::string>& format) { exportFormat_ = format; }
  const std::optional<std::string>& exportLanguage() const { return exportLanguage_; }
  void setExportLanguage(const std::optional<std::string>& language) { exportLanguage_ = language; }
  const std::optional<std::string>& convertedFilename() const { return convertedFilename_; }
  void setConvertedFilename(const std::optional<std::string>& name) { convertedFilename_ = name; }
  const std::optional<mira::platform::Date>& timestamp() const { return timestamp_; }
  void setTimestamp(const std::optional<mira::platform::Date>& date) { timestamp_ = date; }
  bool uploadAttemptStarted() const { return uploadAttemptStarted_; }
  void setUploadAttemptStarted(bool started) { uploadAttemptStarted_ = started; }
  // Whether this entry's unsent changes were already kept (this process only).
  bool unsentChangesKept() const { return unsentChangesKept_; }
  void setUnsentChangesKept(bool kept) { unsentChangesKept_ = kept; }

  // The default reason of the transfer type.
  std::string defaultErrorReason() const;

  // The conversion manager's view (QorServicesOutboxConversions.cpp).
  QorServicesQueuedTransfer& conversionTransfer() override { return *this; }
  int32_t conversionStatus() const override { return fileTransferStatus(); }
  int32_t conversionIntermediateState() const override { return fileConversionIntermediateState_; }
  void setConversionIntermediateState(int32_t state) override { fileConversionIntermediateState_ = state; }
  std::optional<std::string> conversionExportFormat() const override { return exportFormat_; }
  std::optional<std::string> conversionExportLanguage() const override { return exportLanguage_; }
  std::optional<std::string> conversionWorkingName() const override { return convertedFilename_; }
  void setConversionWorkingName(const std::optional<std::string>& name) override { convertedFilename_ = name; }
  std::optional<mira::platform::Date> conversionTimestamp() const override { return timestamp_; }
  void setConversionTimestamp(const std::optional<mira::platform::Date>& date) override { timestamp_ = date; }
  void setConversionErrorReason(const std::string& reason) override { fileTransferErrorReason_ = reason; }
  void restartConversion() override;
  void setConvertedFile(const mira::platform::Ref<SVCobaltfenFileMetadata>& metadata, const std::string& path) override;

 private:
  int32_t fileConversionIntermediateState_ = 0;
  std::string fileTransferErrorReason_;
  std::optional<std::string> exportFormat_;
  std::optional<std::string> exportLanguage_;
  std::optional<std::string> convertedFilename_;
  std::optional<mira::platform::Date> timestamp_;
  bool uploadAttemptStarted_ = false;
  bool unsentChangesKept_ = false;
};
