// The Outbox as the conversion manager sees it: the conversion state of an export or create entry,
// and the three queue operations a conversion needs besides those of QorServicesOutbox. The
// application's Outbox entries implement the entry; the application installs its queue with
// setSharedInstanceHook (until then shared() answers an inert queue that queues nothing). Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Services/QorServicesOutbox.h"
#include "platform/foundation/Object.h"

class SVCobaltfenFileMetadata;

class QorServicesConversionEntry {
 public:
  virtual ~QorServicesConversionEntry() = default;
  // The same entry as the services manager's transfer (type, path, metadata, failure handling).
  virtual QorServicesQueuedTransfer& conversionTransfer() = 0;
  // The queue's status of the entry (1 in progress, 3 completed, 6 finishing an interrupted one...).
  virtual int32_t conversionStatus() const = 0;
  // 0 nothing done, 1 source uploaded in this run, 4 source had an asset id, 2 converted, 3 downloaded.
  virtual int32_t conversionIntermediateState() const = 0;
  virtual void setConversionIntermediateState(int32_t state) = 0;
  virtual std::optional<std::string> conversionExportFormat() const = 0;
  virtual std::optional<std::string> conversionExportLanguage() const = 0;
  // The working name the conversion's result is stored under, and when its request was sent.
  virtual std::optional<std::string> conversionWorkingName() const = 0;
  virtual void setConversionWorkingName(const std::optional<std::string>& name) = 0;
  virtual std::optional<mira::platform::Date> conversionTimestamp() const = 0;
  virtual void setConversionTimestamp(const std::optional<mira::platform::Date>& date) = 0;
  // The reason the Outbox list shows for a failed entry.
  virtual void setConversionErrorReason(const std::string& reason) = 0;
  // Back to the start: no asset id, state 0, no automatic attempt used, pending.
  virtual void restartConversion() = 0;
  // The entry now stands for the converted file: its metadata and local path (the icon follows).
  virtual void setConvertedFile(const mira::platform::Ref<SVCobaltfenFileMetadata>& metadata,
                                const std::string& path) = 0;
};

class QorServicesConversionQueue {
 public:
  virtual ~QorServicesConversionQueue() = default;
  static QorServicesConversionQueue& shared();
  // The hook answers the application's queue. Empty restores the inert one.
  static void setSharedInstanceHook(std::function<QorServicesConversionQueue&()> hook);
  // The hook in place (empty for the inert queue), for a caller that puts it back later.
  static std::function<QorServicesConversionQueue&()> sharedInstanceHook();

  // Queues an export (3, with its format and language) or a create (4) of the file; the asset id
  // of a cloud file, else nullopt.
  virtual void queueConversion(const std::string& path, const std::optional<std::string>& assetID, int32_t type,
                               const std::optional<std::string>& exportFormat,
                               const std::optional<std::string>& exportLanguage) = 0;
  // The conversion's answer is lost: the entry waits to be finished by name search.
  virtual void fileTransferInterruptedForFileInfo(QorServicesConversionEntry& entry) = 0;
  virtual uint32_t numberOfPendingAndInProgressFiles() const = 0;
  // Starts the next waiting transfer (after an entry went back to pending).
  virtual void executePendingQueue() = 0;
};
