// The storage registry: device providers supply devices, a device holds partitions. The one
// provider of this system is the local device, with the fixed partition at "file:///" first and one
// partition per mounted removable volume after it.
//
// The registry is filled at start-up, before any document thread runs, and only read afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "zq/Partition.h"

namespace zqdev {

class DeviceListener {
 public:
  virtual ~DeviceListener() = default;
  virtual void deviceChanged(uint32_t provider, uint32_t device) = 0;
  virtual void partitionAdded(uint32_t provider, uint32_t device, uint32_t index, zqio::Partition* partition) = 0;
  virtual void partitionRemoved(uint32_t provider, uint32_t device, uint32_t index, zqio::Partition* partition) = 0;
};

class Device;

class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  virtual zq::String getIdentifier() = 0;
  virtual uint32_t getIndex() = 0;
  // None past the last device.
  virtual Device* getDevice(uint32_t index) = 0;
  // Whether the provider took the partition.
  virtual bool mount(const zq::String& rootURL, const zq::String& name, const zq::String& type) = 0;
  // Whether a partition was removed.
  virtual bool unmount(const zq::String& rootURL) = 0;
};

class Device : public zq::Unknown {
 public:
  void* getOptionalInterface(const char*) override { return nullptr; }
  virtual void announceChange() = 0;
  virtual DeviceProvider* getProvider() = 0;
  virtual uint32_t getIndex() = 0;
  virtual zq::String getDeviceName() = 0;
  // None past the last partition.
  virtual zqio::Partition* getPartition(uint32_t index) = 0;
  virtual zq::String getClientInfo(const zq::String& name) = 0;
};

// Relays every notification to its listeners in registration order.
class DeviceManager final : public DeviceListener {
 public:
  static DeviceManager& getDeviceManager();
  // The provider's index.
  uint32_t addProvider(DeviceProvider* provider);
  DeviceProvider* getProvider(uint32_t index) const;
  void addListener(DeviceListener* listener) { listeners_.push_back(listener); }
  // Offers the partition to the providers, last registered first; whether one took it.
  bool mountPartition(const zq::String& rootURL, const zq::String& name, const zq::String& type);

  void deviceChanged(uint32_t provider, uint32_t device) override;
  void partitionAdded(uint32_t provider, uint32_t device, uint32_t index, zqio::Partition* partition) override;
  void partitionRemoved(uint32_t provider, uint32_t device, uint32_t index, zqio::Partition* partition) override;

 private:
  DeviceManager() = default;
  std::vector<DeviceProvider*> providers_;
  std::vector<DeviceListener*> listeners_;
};

// The local device: the fixed partition and the removable volumes.
class MacDevice final : public Device {
 public:
  static MacDevice& instance();

  void announceChange() override;
  DeviceProvider* getProvider() override;
  uint32_t getIndex() override { return 0; }
  // The host name, read on first use.
  zq::String getDeviceName() override;
  zqio::Partition* getPartition(uint32_t index) override;
  zq::String getClientInfo(const zq::String& name) override;

  // The documents folder URL is the root URL, "/" and the documents folder name.
  void addPartition(const zq::String& rootURL, const zq::String& name, const zq::String& type);
  // Never the fixed partition; later partitions move down one index.
  bool removePartition(const zq::String& rootURL);

 private:
  MacDevice();
  ~MacDevice() override;
  std::vector<zqio::FilesystemPartition*> partitions_;
  zq::String deviceName_;
};

class MacDeviceProvider final : public DeviceProvider {
 public:
  static MacDeviceProvider& instance();
  zq::String getIdentifier() override { return "primary"; }
  uint32_t getIndex() override { return 0; }
  Device* getDevice(uint32_t index) override;
  // Takes "file://" roots only.
  bool mount(const zq::String& rootURL, const zq::String& name, const zq::String& type) override;
  bool unmount(const zq::String& rootURL) override;
};

// The name of the application's folder inside a partition's documents location.
inline constexpr const char* kDocumentsFolderName = "Mira";

// On its first call: the interface statics, then the local provider (index 0).
void registerLocalDeviceProvider();
// Offers every mounted FAT volume as a removable partition.
void mountRemovableVolumes();
// The first partition whose root URL is a byte prefix of the URL, asking the local provider last;
// none when no partition serves it.
zqio::Partition* findPartitionForURL(const zq::String& url);

}  // namespace zqdev
