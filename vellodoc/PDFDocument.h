// The PDF document behind the engine's document interface: opening from the host's byte stream,
// passwords, permissions and the error reporting every operation goes through. Operations that
// later parts of the layer fill answer their neutral result until then.
#pragma once

#include "vellodoc/BitmapAppearanceGenerator.h"
#include "vellodoc/DocumentInterface.h"
#include "vellodoc/ErrorMessage.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velloria {
struct error;
}
namespace velloria::pdf::store {
class Store;
class Object;
}
namespace velloria::data_io {
class DataBlockStream;
}
namespace velloria::pdf::render {
class DocumentCaches;
class DocumentRecord;
}
namespace velloria::pdf::content {
struct ContentPoint;
struct ContentRange;
}
namespace velloria::pdf::textextract {
class PageStructureCache;
class TextInfoCache;
struct TextExtractionSettings;
}
namespace gpu {
class GlyphTextureCache;
class ImageTextureCache;
}  // namespace gpu
namespace qrx {
class SimpleErrorList;
}

namespace vellodoc {

class PDFErrorHandler;
class ReflowGlyphMap;
class PDFStreamReceiver;
class StreamDataStore;
class PDFRenderer;
class PDFCommentManager;
class PDFFieldManager;
struct PDFDest;
struct EngineDocument;

// Bits of the GPU fallback record.
inline constexpr uint8_t kGpuPageContent = 1;
inline constexpr uint8_t kGpuOverlay = 2;

class PDFDocument final : public zqdoc::Document {
 public:
  explicit PDFDocument(zqdoc::DocumentClient* client);

  // --- zqdoc::Document ---
  void* getOptionalInterface(const char*) override { return nullptr; }
  void release() override;
  int getInterfaceVersion() override { return 1; }
  void setURL(const zq::String& url) override;
  zq::String getMetadata(const zq::String& element, int index, zq::String* second) override;
  zqdoc::TOCItem* getTOCRoot() override;
  zqdoc::Location* getBeginning() override;
  zqdoc::Location* getEnd() override;
  zqdoc::Location* getLocationFromBookmark(const zq::String& bookmark) override;
  // Text search and extraction (PDFDocumentText.cpp).
  bool findText(zqdoc::Location* first, zqdoc::Location* second, uint32_t flags, const zq::String& pattern,
                zqdoc::Location** foundStart, zqdoc::Location** foundEnd) override;
  void findText(int firstPage, int pageCount, uint32_t flags, const zq::String& pattern,
                zqdoc::LocationPairs* results) override;
  zq::String getText(zqdoc::Location* start, zqdoc::Location* end) override;
  zq::String getPageText(int page) override;
  // Drops what the engine cached of page `page` (from 0) for it alone, when nobody holds it (see
  // DocumentCaches::ReleasePage): for a reader that reads each page once, the text of a whole
  // document. Failures are left unreported: it is only a saving.
  void releasePageCaches(int page);
  double getPageCount() override { return static_cast<double>(getIntPageCount()); }
  zqdoc::Location* getLocationFromPagePosition(double position) override;
  zq::String getPageName(double position) override;
  double getPagePosition(const zq::String& label) override;
  // Variety 1: a PDFContentIterator from `start`; null for every other variety.
  zqdoc::ContentIterator* getContentIterator(int variety, zqdoc::Location* start) override;
  zqdoc::Renderer* createRenderer(zqdoc::RendererClient* client) override;
  zq::ErrorList* getErrorList() override;
  void setDocumentPassword(const zq::String& password) override;
  // Portfolios and attached files (PDFPortfolio.cpp). File names are the attachment's own /UF or
  // /F as stored (up to its first NUL, at most 4095 bytes): untrusted text, for display and
  // matching only. Whoever creates a file from one keeps only its last path component.
  bool hasEmbeddedFiles() override;
  int32_t getPortfolioFolderIndex(const char* folder) override;
  bool isPortfolioFolder(const char* folder) override;
  bool hasPortfolioFile(const char* folder, const char* file) override;
  int32_t listPortfolioChildFolders(const char* folder, char** names) override;
  int32_t listPortfolioChildFiles(const char* folder, char** names) override;
  zq::String getDefaultPortfolioFile(int32_t* folderIndex) override;
  zq::String getFolderNameForIndex(int32_t folderIndex) override;
  char** getPortfolioChildrenFileNames(const char* folder) override;
  char** getPortfolioChildrenFolderNames(const char* folder) override;
  bool extractPortfolioFile(const char* folder, const char* file) override;
  void freePortfolioNames(char** names) override;
  bool isPortfolio() override { return portfolio_; }
  // Comments (PDFDocumentComments.cpp): a new comment from properties on its page's list; a
  // comment deleted with its popup and replies; the one edit claim.
  std::shared_ptr<zqdoc::Comment> createComment(const vqt::Dict& properties) override;
  std::shared_ptr<zqdoc::Comment> deleteComment(zqdoc::Comment* comment) override;
  bool beginEditComment(zqdoc::Comment* comment) override;
  bool endEditComment(zqdoc::Comment* comment) override;
  bool isModified() override;
  bool updatePDF() override;
  bool saveAsPDF(const char* path) override;
  void saveAsCopy(const char* path) override;
  bool flattenPDFInPlace(unsigned long flags) override;
  bool createFlattenedCopy(const char* path, unsigned long flags) override;
  int getPermission(zqdoc::PermReqObj object, zqdoc::PermReqOpr operation, int mode) override;
  zqsec::SecurityHandlerType getSecurityHandlerType() override;
  zqdoc::FieldManager* getFieldManager() override;
  bool isXFAForm(bool* dynamic) override;
  bool hasAcroFormFields() override;
  void swapURL(const zq::String& url) override;
  bool isFormhavenForm() override;
  vqt::String getDocOpenJS() override;
  bool needAppearances() override;
  void deleteNeedAppearancesKey() override;
  // Sets NeedAppearances true in the form dictionary, so that readers build the widgets'
  // appearances again (an appearance that could not be generated shows a stale value); nothing
  // without a form.
  void setNeedAppearances();
  void ensureEngineContext() override;
  bool answerTrue() override { return true; }
  zqdoc::Location* getPageEnd(double position) override;
  void reserved1() override {}
  void reserved2() override {}
  void reserved3() override {}

  // The page count of a ready document; 0 while not ready or on failure.
  int32_t getIntPageCount();

  // --- Text (PDFDocumentText.cpp) ---
  // The text between two content points (either order) as UTF-8; the null string when the
  // document is not ready or on failure (reported).
  zq::String getTextInternal(const velloria::pdf::content::ContentPoint& start,
                             const velloria::pdf::content::ContentPoint& end);
  // The text of each range as getTextInternal gives it, reading a page once for all the ranges that
  // start and end on it.
  std::vector<zq::String> getTextsInternal(const std::vector<velloria::pdf::content::ContentRange>& ranges);
  // What text extraction and search read the pages with: the caches, the page structures kept for
  // this store, the progressive page-data request and the host's continuation query.
  velloria::pdf::textextract::TextExtractionSettings textSettings();
  // The first (selector not 1) or last (selector 1, after flag set) text position of `page` whose
  // character meets the page-space rectangle; false (and `out` zeroed) when none does. Engine
  // errors reach the caller (PDFTextHitTest.cpp). With `reflow` the rectangle is in the space of
  // the page's reflowed layout and characters count where the layout shows them.
  bool findContentPointInBox(int32_t page, float x0, float y0, float x1, float y1, int selector,
                             velloria::pdf::content::ContentPoint& out, const ReflowGlyphMap* reflow = nullptr);
  // Both: the first and the last text position of `page` in the rectangle, from one walk.
  bool findContentRangeInBox(int32_t page, float x0, float y0, float x1, float y1,
                             velloria::pdf::content::ContentPoint& first, velloria::pdf::content::ContentPoint& last,
                             const ReflowGlyphMap* reflow = nullptr);
  // The pages' text information that hit tests read, kept for the current store (PDFTextHitTest.cpp).
  velloria::pdf::textextract::TextInfoCache& textInfoCache();

  // --- Metadata (PDFDocumentMetadata.cpp) ---
  // /Info's entry `key` as UTF-8 once the empty password (or an earlier one) grants access, else
  // /Encrypt's (stored in the clear); the null string when absent.
  zq::String getInfoOrEncryptionDictMetadata(const char* key);

  // --- Forms and scripts (PDFDocumentForms.cpp) ---
  // Appends the stream's bytes to `bytes`, at most kMaxScriptBytes in all (a warning past that).
  void getStreamDataFromStream(velloria::data_io::DataBlockStream& data, std::vector<uint8_t>& bytes);
  // A PDF text string's bytes (UTF-16BE after FE FF, else PDFDocEncoding) as UTF-8.
  static std::vector<uint8_t> readTextString(std::span<const uint8_t> bytes);
  // The most bytes a stream read for scripts or XML data, and the scripts together, may hold.
  static constexpr size_t kMaxScriptBytes = size_t{16} << 20;
  // The preference holding the forms service's submission prefix, and its default.
  static constexpr const char* kFormhavenSubmitPrefixKey = "FormhavenSubmitURLPrefix";
  static constexpr const char* kDefaultFormhavenSubmitPrefix = "https://submit.formhaven.com/pdfsubmit?f=";

  // --- Saving (PDFDocumentSave.cpp) ---
  // Flattening draws annotation appearances into page content (mode 1: marked ink comments only);
  // true when a page changed. Copy revision -1 flattens the open document; any other must be the
  // revision the store's copy mode runs under (Store::BeginCopyMode), and the flattened pages are
  // editable copies that leave the open document as it was.
  bool flattenInternal(int mode, int copyRevision);
  // Writes the document with the edits of copy revision `copyRevision` to `path` (never the
  // document's own file), leaving the open document and its file as they were.
  bool saveFlattenedPDF(const char* path, int copyRevision);
  // The file-system path of a "file://" URL (percent escapes decoded, '+' kept); the null string
  // for any other URL or one that names no absolute path.
  static zq::String localPath(const zq::String& url);
  // The URL given to setURL or swapURL ("" before).
  const std::string& url() const { return url_; }

  // --- Destinations and the continuous page layout ---
  // The destination an object leads to (a destination array, a name in the catalog's /Dests, a
  // string in the /Names /Dests tree, or a dictionary's /D); empty when it leads to none. Engine
  // errors reach the caller.
  std::shared_ptr<PDFDest> resolveDestination(const velloria::pdf::store::Object& destination);
  // The page index named by a destination array's first element.
  int32_t getDestinationPageIndex(const velloria::pdf::store::Object& page);
  // Fills the widest displayed page width, the displayed widths and the running sums of displayed
  // page heights, once.
  void calculateScrollablePageModeInfo();
  double widestPageWidth() const { return widestPageWidth_; }
  // Entry i: the displayed width of page i; empty until calculated.
  const std::vector<double>& pageWidths() const { return pageWidths_; }
  // Entry i: the displayed heights of pages 0 to i added up; empty until calculated.
  const std::vector<double>& pageHeightSums() const { return pageHeightSums_; }
  // The byte length the document's stream reported (0 without a stream).
  uint32_t streamLength() const;

  // --- Reporting (every operation of the layer reports through these) ---
  // Inside a catch block: reports the exception in flight.
  void reportCurrentException(const PageHolder* page, const char* method, int severity, const char* extra);
  void reportEngineError(const PageHolder* page, const char* method, const velloria::error& error, int severity,
                         const char* extra);
  // An exception that is no engine error, reported as one of the generic domain "%2F".
  void reportNonEngineException(const PageHolder* page, const char* method, int severity);
  void reportInternalError(const char* method, int severity);
  void reportMethodError(const PageHolder* page, const char* code, const char* detail);
  void addDocumentError(const char* text);
  // The code and message (null when it has none) of the last engine error reported through
  // reportEngineError (code 0 before any), for a caller that tells its user why an operation failed.
  int32_t lastReportedCode() const { return lastReportedCode_; }
  const char* lastReportedMessage() const { return lastReportedMessage_; }

  // --- GPU fallback record ---
  void markPageGpuFailure(int32_t page);
  void markOverlayGpuFailure(int32_t page);
  // kGpuPageContent | kGpuOverlay for a page without entry.
  uint8_t gpuFlags(int32_t page) const;
  // The glyph and image texture caches of GPU paints: made by the first, kept while the document
  // lives.
  gpu::GlyphTextureCache& gpuGlyphTextures();
  gpu::ImageTextureCache& gpuImageTextures();

  // --- State ---
  bool ready() const { return ready_; }
  bool openFailed() const { return openFailed_; }
  bool streamFailed() const { return streamFailed_; }
  bool released() const { return released_; }
  // The URL as error texts show it ("" before setURL).
  const std::string& urlText() const { return urlText_; }
  zqdoc::DocumentClient* client() const { return client_; }
  vqt::ErrorHandler* errorHandler() const;
  // The per-page comment lists.
  PDFCommentManager* commentManager() const { return comments_.get(); }
  // The engine's store, or none before the stream's length is known.
  velloria::pdf::store::Store* store() const;
  // The renderer's caches over the store, once the document is ready.
  velloria::pdf::render::DocumentCaches* caches() const;
  // The store with its caches, as the page renderer draws from them; none before the store.
  velloria::pdf::render::DocumentRecord* record() const;
  PDFFieldManager* fieldManager() const { return fields_.get(); }
  // Called by the last renderer of a released document as it goes.
  void lastRendererGone();

  // --- Called by the stream receiver ---
  // The stream reported its length: builds the data store and the object store and settles the
  // security handler.
  void streamLengthReady(uint32_t length);
  void streamEmpty();

 private:
  // Renderers push themselves on the renderer list and unlink themselves as they go.
  friend class PDFRenderer;

  ~PDFDocument() override;
  // Installs an authenticated store: the first page's data, the page count (a store whose page
  // tree cannot be read is rebuilt by scanning), ready.
  void adoptStore(std::shared_ptr<velloria::pdf::store::Store> store, const char* password);
  void setState(int state);
  // Authenticate with the empty password; a file whose trailer cannot be read counts as
  // unencrypted.
  bool authenticateWithoutPassword(velloria::pdf::store::Store& opened);

  bool released_ = false;
  bool ready_ = false;
  bool openFailed_ = false;
  PDFRenderer* renderers_ = nullptr;
  zqdoc::DocumentClient* client_;
  std::unique_ptr<PDFStreamReceiver> receiver_;
  std::shared_ptr<StreamDataStore> dataStore_;
  std::unique_ptr<EngineDocument> engine_;
  qrx::SimpleErrorList* errors_ = nullptr;
  int32_t lastReportedCode_ = 0;
  const char* lastReportedMessage_ = nullptr;
  std::unique_ptr<PDFErrorHandler> errorHandler_;
  bool hasURL_ = false;
  std::string urlText_;
  bool portfolio_ = false;
  bool streamFailed_ = false;
  std::unique_ptr<PDFCommentManager> comments_;
  std::unique_ptr<PDFFieldManager> fields_;
  std::map<int32_t, uint8_t> gpuFallback_;
  std::unique_ptr<gpu::GlyphTextureCache> gpuGlyphTextures_;
  std::unique_ptr<gpu::ImageTextureCache> gpuImageTextures_;
  double widestPageWidth_ = 0;
  std::vector<double> pageWidths_;
  std::vector<double> pageHeightSums_;
  bool scrollableInfoReady_ = false;
  std::string url_;
  // Page structures read by text operations, for the store they were built from.
  std::shared_ptr<velloria::pdf::textextract::PageStructureCache> textStructures_;
  const velloria::pdf::store::Store* textStructuresStore_ = nullptr;
  std::shared_ptr<velloria::pdf::textextract::TextInfoCache> textInfo_;
  const velloria::pdf::store::Store* textInfoStore_ = nullptr;
  // After a save replaced the document's own file: the stream receiver takes a fresh stream of the
  // URL and the store reads the saved file through it.
  void readSavedFile(const std::string& path);
};

// The date text of /ModDate ("D:YYYYMMDDHHmmSSZ00'00", universal time); at most capacity - 1
// characters and a NUL.
void formatPDFDate(char* buffer, size_t capacity);

}  // namespace vellodoc
