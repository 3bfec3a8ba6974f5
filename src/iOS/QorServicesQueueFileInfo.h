// One transfer between a local file and the cloud store that a persistent queue carries out: the
// file, the cloud asset (in the metadata), the kind of transfer, how far it has got and how many
// automatic attempts it used. Entries are cloud file-list items, so the queue's list shows them as
// they are, and they archive with string keys (the queues store whole lists of them).
//
// Transfer types (stored, never renumbered): 0 upload, 2 update, 3 export, 4 create, 5 last-access
// update. Statuses: 0 pending, 1 in progress, 2 network failure, 3 completed, 4 failed, 5
// interrupted, 6 finishing an interrupted conversion, 7 network failure while finishing.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorServicesOutbox.h"
#include "platform/foundation/KeyedArchiver.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"

#define QOR_SERVICES_QUEUE_FILE_INFO_CONSTANTS(X)                  \
  X(string, metadata, "metadata")                                  \
  X(string, path, "path")                                          \
  X(string, fileTransferType, "fileTransferType")                  \
  X(string, fileTransferStatus, "fileTransferStatus")              \
  X(string, autoRetryAttempts, "autoRetryAttempts")                \
  /* The parent id of the metadata an entry builds for a local file. */ \
  X(string, outBoxPlaceHolderParentID, "outBoxPlaceHolderParentID")
BB_DECLARE_CONSTANTS(QorServicesQueueFileInfoConstants, QOR_SERVICES_QUEUE_FILE_INFO_CONSTANTS);

class QorServicesQueueFileInfo : public MiraCobaltfenFileInfo,
                                 public mira::platform::KeyedCoding,
                                 public QorServicesQueuedTransfer {
 public:
  enum TransferType : int32_t { kUpload = 0, kUpdate = 2, kExport = 3, kCreate = 4, kLastAccessUpdate = 5 };
  enum TransferStatus : int32_t {
    kPending = 0,
    kInProgress = 1,
    kNetworkFailure = 2,
    kCompleted = 3,
    kFailed = 4,
    kInterrupted = 5,
    kFinishingInterrupted = 6,
    kNetworkFailureWhileFinishing = 7,
  };

  // The metadata is built from the file at the path (a missing file: no date, size 0, no folder).
  static mira::platform::Ref<QorServicesQueueFileInfo> initWithPath(const std::string& path,
                                                                    const std::optional<std::string>& assetID,
                                                                    int32_t fileTransferType, int32_t lastViewedPage,
                                                                    const std::string& userBookmarksJSONString,
                                                                    bool isShared);

  std::string classNameForKeyedArchiver() const override { return "QorServicesQueueFileInfo"; }
  void encodeWithCoder(mira::platform::KeyedArchiver& coder) const override;

  // The queues' lookup: the receiver is the wanted entry, `other` a listed one.
  virtual bool isEqual(const mira::platform::Object* other) const;
  bool isDirectory() const override { return false; }
  void resetRetryAttempts() { autoRetryAttempts_ = 0; }

  int32_t fileTransferType() const { return fileTransferType_; }
  void setFileTransferType(int32_t type) { fileTransferType_ = type; }
  int32_t fileTransferStatus() const { return fileTransferStatus_; }
  void setFileTransferStatus(int32_t status) { fileTransferStatus_ = status; }
  uint32_t autoRetryAttempts() const { return autoRetryAttempts_; }
  void setAutoRetryAttempts(uint32_t attempts) { autoRetryAttempts_ = attempts; }
  void setPath(const std::string& path) { path_ = path; }
  void setMetadata(mira::platform::Ref<SVCobaltfenFileMetadata> metadata);

  // The services manager's view. The base entry has no failure handlers of its own (a consistency
  // stop); the queues' entries supply them.
  mira::platform::Object& transferObject() override { return *this; }
  std::string transferPath() const override { return path_; }
  SVCobaltfenFileMetadata& transferMetadata() const override { return *metadata_; }
  void setTransferAssetID(const std::string& assetID) override;
  void setTransferPath(const std::string& path) override;
  int32_t transferType() const override { return fileTransferType_; }
  void saveFailedWithError(const mira::platform::Error& error) override;
  void uploadFailedWithError(const mira::platform::Error& error) override;

  // The metadata of a local file as a new entry builds it.
  static mira::platform::Ref<SVCobaltfenFileMetadata> metadataForFile(const std::string& path,
                                                                      const std::optional<std::string>& assetID,
                                                                      int32_t lastViewedPage,
                                                                      const std::optional<std::string>& userBookmarksJSONString,
                                                                      bool isShared);

 protected:
  // What the initialiser sets, for subclasses made with make<>.
  void setUpWithPath(const std::string& path, const std::optional<std::string>& assetID, int32_t fileTransferType,
                     int32_t lastViewedPage, const std::string& userBookmarksJSONString, bool isShared);
  // Reads the base keys into this entry. False when the archive holds values of the wrong kinds
  // (no usable path or metadata): the caller drops the entry.
  bool decodeBase(mira::platform::KeyedUnarchiver& coder);

 private:
  int32_t fileTransferType_ = kUpload;
  int32_t fileTransferStatus_ = kPending;
  uint32_t autoRetryAttempts_ = 0;
};
