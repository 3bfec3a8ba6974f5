#include "zq/Devices.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/defaults/DocumentsFolder.h"
#include "platform/volumes/MountedVolumes.h"
#include "zq/FileOperations.h"

namespace zqdev {

// ---- Device manager ----

DeviceManager& DeviceManager::getDeviceManager() {
  // Lives for the whole process.
  static DeviceManager* const manager = new DeviceManager;
  return *manager;
}

uint32_t DeviceManager::addProvider(DeviceProvider* provider) {
  providers_.push_back(provider);
  return static_cast<uint32_t>(providers_.size() - 1);
}

DeviceProvider* DeviceManager::getProvider(uint32_t index) const {
  return index < providers_.size() ? providers_[index] : nullptr;
}

bool DeviceManager::mountPartition(const zq::String& rootURL, const zq::String& name, const zq::String& type) {
  for (size_t i = providers_.size(); i-- > 0;) {
    if (providers_[i]->mount(rootURL, name, type)) return true;
  }
  return false;
}

void DeviceManager::deviceChanged(uint32_t provider, uint32_t device) {
  for (DeviceListener* l : listeners_) l->deviceChanged(provider, device);
}

void DeviceManager::partitionAdded(uint32_t provider, uint32_t device, uint32_t index, zqio::Partition* partition) {
  for (DeviceListener* l : listeners_) l->partitionAdded(provider, device, index, partition);
}

void DeviceManager::partitionRemoved(uint32_t provider, uint32_t device, uint32_t index,
                                     zqio::Partition* partition) {
  for (DeviceListener* l : listeners_) l->partitionRemoved(provider, device, index, partition);
}

// ---- The local device ----

MacDevice& MacDevice::instance() {
  static MacDevice* const device = new MacDevice;
  return *device;
}

MacDevice::MacDevice() {
  // The Documents folder as a file URL, with the application's folder name escaped after it.
  std::string folder(zqio::pathToFileURL(mira::platform::DocumentsDirectory()).view());
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  folder.append(zq::urlEncode(kDocumentsFolderName).view());
  partitions_.push_back(new zqio::FilesystemPartition(this, 0, "", "Fixed", "file:///", zq::String(folder)));
}

MacDevice::~MacDevice() {
  for (zqio::FilesystemPartition* p : partitions_) delete p;
}

void MacDevice::announceChange() { DeviceManager::getDeviceManager().deviceChanged(0, 0); }

DeviceProvider* MacDevice::getProvider() { return &MacDeviceProvider::instance(); }

zq::String MacDevice::getDeviceName() {
  if (deviceName_.isNull()) {
    char name[256] = {};
    ::gethostname(name, sizeof name);
    name[sizeof name - 1] = '\0';
    deviceName_ = zq::String(name);
  }
  return deviceName_;
}

zqio::Partition* MacDevice::getPartition(uint32_t index) {
  return index < partitions_.size() ? partitions_[index] : nullptr;
}

zq::String MacDevice::getClientInfo(const zq::String& name) { return zq::getClientInfo(name); }

void MacDevice::addPartition(const zq::String& rootURL, const zq::String& name, const zq::String& type) {
  std::string folder(rootURL.view());
  folder.push_back('/');
  folder.append(kDocumentsFolderName);
  const auto index = static_cast<uint32_t>(partitions_.size());
  auto* partition = new zqio::FilesystemPartition(this, index, name, type, rootURL, zq::String(folder));
  partitions_.push_back(partition);
  DeviceManager::getDeviceManager().partitionAdded(0, 0, index, partition);
}

bool MacDevice::removePartition(const zq::String& rootURL) {
  for (size_t i = 1; i < partitions_.size(); ++i) {
    zqio::FilesystemPartition* partition = partitions_[i];
    if (partition->getRootURL() != rootURL) continue;
    partitions_.erase(partitions_.begin() + static_cast<ptrdiff_t>(i));
    for (size_t j = i; j < partitions_.size(); ++j) partitions_[j]->setIndex(static_cast<uint32_t>(j));
    DeviceManager::getDeviceManager().partitionRemoved(0, 0, static_cast<uint32_t>(i), partition);
    delete partition;
    return true;
  }
  return false;
}

// ---- The local provider ----

MacDeviceProvider& MacDeviceProvider::instance() {
  static MacDeviceProvider* const provider = new MacDeviceProvider;
  return *provider;
}

Device* MacDeviceProvider::getDevice(uint32_t index) { return index == 0 ? &MacDevice::instance() : nullptr; }

bool MacDeviceProvider::mount(const zq::String& rootURL, const zq::String& name, const zq::String& type) {
  if (rootURL.view().substr(0, 7) != "file://") return false;
  MacDevice::instance().addPartition(rootURL, name, type);
  return true;
}

bool MacDeviceProvider::unmount(const zq::String& rootURL) { return MacDevice::instance().removePartition(rootURL); }

// ---- Registration and lookup ----

void registerLocalDeviceProvider() {
  static std::once_flag once;
  std::call_once(once, [] {
    zq::initializeStatics();
    DeviceManager::getDeviceManager().addProvider(&MacDeviceProvider::instance());
  });
}

void mountRemovableVolumes() {
  for (const mira::platform::MountedVolume& v : mira::platform::RemovableVolumes()) {
    // The root URL is escaped like every path made into a URL; the name is the mount point's last
    // component as the system writes it.
    const zq::String root = zqio::pathToFileURL(v.path);
    const size_t slash = v.path.rfind('/');
    const std::string name = slash == std::string::npos ? v.path : v.path.substr(slash + 1);
    DeviceManager::getDeviceManager().mountPartition(root, zq::String(name), "Removable");
  }
}

namespace {

zqio::Partition* findInProvider(DeviceProvider* provider, std::string_view url) {
  for (uint32_t d = 0;; ++d) {
    Device* device = provider->getDevice(d);
    if (!device) return nullptr;
    for (uint32_t p = 0;; ++p) {
      zqio::Partition* partition = device->getPartition(p);
      if (!partition) break;
      const zq::String root = partition->getRootURL();
      if (url.substr(0, root.length()) == root.view()) return partition;
    }
  }
}

}  // namespace

zqio::Partition* findPartitionForURL(const zq::String& url) {
  const vqt::String text = url.toVqtString();
  const std::string_view s = text.view();
  DeviceManager& manager = DeviceManager::getDeviceManager();
  for (uint32_t i = 1;; ++i) {
    DeviceProvider* provider = manager.getProvider(i);
    if (!provider) break;
    if (zqio::Partition* p = findInProvider(provider, s)) return p;
  }
  DeviceProvider* local = manager.getProvider(0);
  return local ? findInProvider(local, s) : nullptr;
}

}  // namespace zqdev
