// What the renderer keeps per open document between paints: display lists of pages and forms,
// the device colour spaces, the optional-content configuration and the slots the font and image
// layers fill. Each cache is guarded by its own mutex.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/content/DisplayListCache.h"
#include "velloria/content/OptionalContent.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"

namespace velloria::pdf::store {
class Store;
}

namespace velloria::pdf::render {

// The document's font caches; the PDF font layer keeps its font map in `fontCache`.
struct GlyphCaches {
  std::mutex mutex;
  std::shared_ptr<void> fontCache;
};

// The document's image caches; the image layer keeps its maps in `caches`.
struct ImageCaches {
  std::mutex mutex;
  std::shared_ptr<void> caches;
};

// Held by a thread that plays display lists other threads play at the same time (the bands of one
// page drawn side by side). The lists the document caches hand to it are built whole first, under
// one lock, so that no list grows while another thread reads it; and the thread writes nothing into
// a list's entries (text runs keep their bounds to the thread).
class SharedDisplayListsScope {
 public:
  SharedDisplayListsScope();
  ~SharedDisplayListsScope();
  SharedDisplayListsScope(const SharedDisplayListsScope&) = delete;
  SharedDisplayListsScope& operator=(const SharedDisplayListsScope&) = delete;
  static bool active();

 private:
  bool outer_;
};

class DocumentCaches {
 public:
  explicit DocumentCaches(store::Store& store);
  DocumentCaches(const DocumentCaches&) = delete;
  DocumentCaches& operator=(const DocumentCaches&) = delete;

  // `GetPageDisplayList`: the page's list, built on first use and kept until memory pressure evicts
  // it while nobody holds it (the next use builds it again).
  document::PageDisplayListRef GetPageDisplayList(const store::Dictionary& page);
  // Drops the page's list now when nobody holds it, for a reader that is done with the page (its
  // next use builds it again); true when it was dropped.
  bool ReleasePageDisplayList(const store::Dictionary& page);
  // Drops what reading page `pageIndex` (from 0) left cached for it alone, when nobody holds it:
  // its display list, then the objects of the page and of its content streams (read again on their
  // next use). For a reader that visits each page once (the text of a whole document), whose pages
  // would otherwise stay until a purge finds them, every page's memory cooling among the rest. A
  // page found only by page recovery is left; errors of the page tree pass on.
  void ReleasePage(int32_t pageIndex);
  // `GetFormDisplayList`: the form stream's list, keyed by the stream's identity.
  document::PageDisplayListRef GetFormDisplayList(const store::Dictionary& form);

  // The list of a form without /Resources drawn with the resources it inherits, keyed by the form
  // and those resources; `make` builds its content record on a miss.
  document::PageDisplayListRef GetInheritedFormDisplayList(
      const store::Dictionary& form, const store::Optional<store::Dictionary>& inherited,
      const std::function<std::unique_ptr<content::ContentRecord>()>& make);

  // The page-space bounds of what a page paints, once a complete drawing has measured them.
  bool GetPageContentBounds(int32_t pageIndex, float (&bounds)[4]);
  void SetPageContentBounds(int32_t pageIndex, const float (&bounds)[4]);

  store::Store& store() const { return *store_; }
  color::DeviceColorSpaceCache& deviceSpaces() { return deviceSpaces_; }
  content::OptionalContentConfiguration& optionalContent() { return optionalContent_; }
  // The Unicode maps of the document's fonts (text extraction, search and copying).
  text::ToUnicodeMapCache& toUnicodeMaps() { return toUnicodeMaps_; }

  GlyphCaches glyphCaches;
  ImageCaches imageCaches;

 private:
  store::Store* store_;
  std::mutex listMutex_;
  // Held by threads of a SharedDisplayListsScope while they take a list and build it whole.
  std::recursive_mutex sharedMutex_;
  template <class Get>
  document::PageDisplayListRef Hand(Get&& get);
  content::DisplayListCache lists_;
  color::DeviceColorSpaceCache deviceSpaces_;
  content::OptionalContentConfiguration optionalContent_;
  text::ToUnicodeMapCache toUnicodeMaps_;
  content::DisplayListMap<std::array<int64_t, 4>> inheritedForms_;
  std::mutex boundsMutex_;
  std::map<int32_t, std::array<float, 4>> contentBounds_;
};

// The per-document engine record: the object store and the caches built over it.
class DocumentRecord {
 public:
  explicit DocumentRecord(std::shared_ptr<store::Store> store);
  ~DocumentRecord();
  DocumentRecord(const DocumentRecord&) = delete;
  DocumentRecord& operator=(const DocumentRecord&) = delete;

  store::Store& store() const { return *store_; }
  DocumentCaches& caches() { return *caches_; }

 private:
  std::shared_ptr<store::Store> store_;
  std::unique_ptr<DocumentCaches> caches_;
};

}  // namespace velloria::pdf::render
