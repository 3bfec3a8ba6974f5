// The folder listing contract of the file lists. A provider is made for one folder and one client;
// making it asks for the contents, and a provider that lists synchronously has reported them before
// its maker holds it, so clients work with the provider passed to the callback. The client is held
// weakly and `detach` forgets it: late reports reach nobody. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "reader_ios_src/MiraFolder.h"

class MiraFileInfo;
class MiraFolderContentsProviderBase;

using MiraFileInfoArray = std::vector<mira::platform::Ref<MiraFileInfo>>;

// What a client of a provider answers. A client must be a platform object (it is held weakly).
class MiraFolderContentsProviderDelegate {
 public:
  virtual ~MiraFolderContentsProviderDelegate() = default;
  virtual void folderContentsProvider(MiraFolderContentsProviderBase* provider, const MiraFileInfoArray& contents) = 0;
  virtual void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase* provider,
                                                  const mira::platform::Error& error) = 0;
};

// What every concrete provider does; the base class does not.
class MiraFolderContentsProvider {
 public:
  virtual ~MiraFolderContentsProvider() = default;
  // Lists the folder and reports through fileListGenerated (or fileListGenerationFailed).
  virtual void generateFileList() = 0;
  // The display name of the listed folder.
  virtual std::string folderName() const = 0;
};

class MiraFolderContentsProviderBase : public mira::platform::Object {
 public:
  // Makes a provider of class P for the folder and client and has it list at once.
  template <class P>
  static mira::platform::Ref<P> initWithFolder(mira::platform::Ref<MiraFolder> folder,
                                               MiraFolderContentsProviderDelegate* delegate) {
    auto provider = mira::platform::make<P>();
    provider->setFolder(std::move(folder));
    provider->setDelegate(delegate);
    provider->asProvider().generateFileList();
    return provider;
  }

  void fileListGenerated(const MiraFileInfoArray& contents);
  void fileListGenerationFailed(const mira::platform::Error& error);
  void detach() { setDelegate(nullptr); }

  MiraFolder* folder() const { return folder_.get(); }
  void setFolder(mira::platform::Ref<MiraFolder> folder) { folder_ = std::move(folder); }
  // The client while it lives; nullptr after detach or once it is gone.
  MiraFolderContentsProviderDelegate* delegate() const;
  void setDelegate(MiraFolderContentsProviderDelegate* delegate);

 protected:
  MiraFolderContentsProviderBase() = default;
  // The provider protocol of this object (a consistency stop when it does not adopt it).
  MiraFolderContentsProvider& asProvider();

 private:
  mira::platform::Ref<MiraFolder> folder_;
  mira::platform::Weak<mira::platform::Object> delegateObject_;
  MiraFolderContentsProviderDelegate* delegate_ = nullptr;
};
