// The engine's document interface as the reader core sees it: the document object
// (`zqdoc::Document`), the host's callbacks (`zqdoc::DocumentClient`), the reference-counted error
// list (`zq::ErrorList`) and the error handler of the value runtime (`vqt::ErrorHandler`). The PDF
// implementation is `vellodoc::PDFDocument`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "zq/Dict.h"
#include "zq/Handles.h"
#include "zq/Stream.h"
#include "zq/Value.h"

namespace zq {

class RefCounted {
 public:
  virtual ~RefCounted() = default;
  virtual void addRef() = 0;
  // At zero references the object destroys itself.
  virtual void release() = 0;
};

class StringList : public RefCounted {
 public:
  virtual unsigned getCount() = 0;
  // The null string past the end.
  virtual String getItem(unsigned index) = 0;
};

// Error texts: a severity letter (F fatal, E error, W warning, M message) followed by the text.
class ErrorList : public StringList {
 public:
  virtual bool containsFatal() = 0;
  virtual bool containsErrors() = 0;
  virtual bool containsWarnings() = 0;
  virtual void clear() = 0;
};

}  // namespace zq

namespace vqt {

class ErrorHandler {
 public:
  virtual ~ErrorHandler() = default;
  virtual void reportError(const String& text) = 0;
  virtual void reportNotice(const String& text) = 0;
  virtual Value getContext() = 0;
  // A new handler for the same destination holding `context`; the caller owns it.
  virtual ErrorHandler* withContext(const Value& context) = 0;
};

}  // namespace vqt

namespace zqsec {

// 0 no security handler, 1 the Standard handler, 4 any other handler.
using SecurityHandlerType = int32_t;
inline constexpr SecurityHandlerType kNoSecurityHandler = 0;
inline constexpr SecurityHandlerType kStandardSecurityHandler = 1;
inline constexpr SecurityHandlerType kOtherSecurityHandler = 4;

}  // namespace zqsec

namespace zqdoc {

class Location;
class TOCItem;
class ContentIterator;
class Renderer;
class RendererClient;
class Comment;
class Surface;

// A place in a document: a page, a link's start or end, a text position or an outline target.
// Each location has one owner, who frees it through release.
class Location {
 public:
  virtual void release() = 0;
  // The bookmark text, built once and cached.
  virtual zq::String getBookmark() = 0;
  // -1, 0 or 1; `comparable` (when given) becomes false when the two cannot be ordered.
  virtual int32_t compare(Location* other, bool* comparable) = 0;
  // The zero-based page index as a double.
  virtual double getPagePosition() = 0;

 protected:
  virtual ~Location() = default;
};

// An entry of the document outline; the root has no title and no location. Each item has one
// owner, who frees it through release.
class TOCItem {
 public:
  virtual void release() = 0;
  virtual zq::String getTitle() = 0;
  virtual Location* getLocation() = 0;
  virtual bool hasChildren() = 0;
  virtual int32_t getChildCount() = 0;
  virtual TOCItem* getChild(int32_t index) = 0;

 protected:
  virtual ~TOCItem() = default;
};

class Field;

// The interactive form of a document: the walk from widget to widget, the field being edited and
// the lookups of the forms model. None of the operations throws.
class FieldManager {
 public:
  virtual std::shared_ptr<Field> previousField(zq::String& fieldType) = 0;
  virtual bool hasPreviousField() = 0;
  virtual std::shared_ptr<Field> nextField(zq::String& fieldType) = 0;
  virtual bool hasNextField() = 0;
  virtual void getFieldList(const vqt::String& keyPath, std::vector<std::shared_ptr<Field>>& fields,
                            bool includeNonTerminal) = 0;
  virtual void setCurrentField(int pageIndex, std::shared_ptr<Field> field) = 0;
  virtual void resetCurrentField(std::shared_ptr<Field> field) = 0;
  virtual std::shared_ptr<Field> findRequiredFieldViolation(zq::String& fieldType, int& pageIndex) = 0;
  virtual std::shared_ptr<Field> getFieldByName(const zq::String& name, bool* isWidget) = 0;
  virtual void getFieldNames(std::shared_ptr<Field> field, const zq::String& prefix,
                             std::vector<zq::String>& names) = 0;
  virtual std::vector<uint8_t> getXFAStream(const zq::String& packet) = 0;
  virtual bool setXFAStream(const zq::String& packet, const std::vector<uint8_t>& bytes) = 0;
  virtual int getNumberOfFields() = 0;
  virtual zq::String getNthFieldName(int index) = 0;
  virtual void setFieldHighlightColors(int32_t fill, int32_t requiredFill, int32_t border, int32_t requiredBorder,
                                       int32_t violatorBorder) = 0;
  virtual ~FieldManager() = default;
};

// The object a permission question is about: 0 the document, 1 annotations, 2 form fields.
using PermReqObj = int;
// The operation: of the document 2 modify, 3 copy, 4 high-quality print, 5 print; of annotations
// and fields 0 to 2 editing; of fields 6 filling in.
using PermReqOpr = int;

// Answers of getPermission.
inline constexpr int kPermissionRefused = 0;
inline constexpr int kPermissionGranted = 1;
inline constexpr int kPermissionNotApplicable = 3;

// States sent through documentStateChanged.
inline constexpr int kDocumentReady = 2;
inline constexpr int kDocumentFailed = 3;

// The host's side of a document: every call arrives on the host's document thread.
class DocumentClient : public zq::Unknown {
 public:
  virtual int getInterfaceVersion() { return 1; }
  // A stream of the URL that has sent nothing yet, or none when the URL cannot be read.
  virtual zqio::Stream* openResourceStream(const zq::String& url, uint32_t capabilities) = 0;
  virtual bool shouldContinuePainting(Surface* surface) = 0;
  // Kinds: 2 find text, 4 content iteration, 5 portfolio file export.
  virtual bool shouldContinue(int kind) = 0;
  virtual void documentStateChanged(int state) = 0;
  virtual void documentError(const zq::String& text) = 0;
  virtual void errorListChanged() = 0;
  // Answered later by Document::setDocumentPassword (a null password: the user gave up).
  virtual void passwordNeeded() = 0;
  virtual void beginPortfolioFileData(const zq::String& fileName) = 0;
  virtual void portfolioFileData(const uint8_t* bytes, size_t length) = 0;
  virtual void finishPortfolioFileData() = 0;
  // Temporary files for data a comment exports (3D models): creates or empties the file `name` in
  // the host's own folder and makes it the target of later appends. A host that cannot create it
  // answers canContinue(5) with 0 from then on.
  virtual void createTempFile(const zq::String& name) { (void)name; }
  virtual void appendToTempFile(const uint8_t* bytes, int count) {
    (void)bytes;
    (void)count;
  }
  // 1 when work of that kind may go on (kind 5: the current export). Hosts without temporary
  // files stop every export.
  virtual int canContinue(int kind) {
    (void)kind;
    return 0;
  }
};

// Hands out a document's text in small units (words, numbers, single characters) forwards or
// backwards from a starting location. Singly owned; freed through release.
class ContentIterator {
 public:
  virtual void release() = 0;
  // The next unit under the unit flags; empty or null at the end.
  virtual zq::String next(int flags) = 0;
  // The unit before; empty or null at the beginning.
  virtual zq::String previous(int flags) = 0;
  // A new content location at the position reached.
  virtual Location* currentLocation() = 0;

 protected:
  virtual ~ContentIterator() = default;
};

// A pair of locations found by the find-all search.
using LocationPairs = std::vector<std::pair<Location*, Location*>>;

// The reader core's handle on an opened document. Every operation catches its failures, reports
// them and answers a neutral result (null, 0, false).
class Document : public zq::Unknown {
 public:
  virtual void release() = 0;
  virtual int getInterfaceVersion() = 0;
  virtual void setURL(const zq::String& url) = 0;
  virtual zq::String getMetadata(const zq::String& element, int index, zq::String* second) = 0;
  virtual TOCItem* getTOCRoot() = 0;
  virtual Location* getBeginning() = 0;
  virtual Location* getEnd() = 0;
  virtual Location* getLocationFromBookmark(const zq::String& bookmark) = 0;
  virtual bool findText(Location* start, Location* end, uint32_t flags, const zq::String& pattern,
                        Location** foundStart, Location** foundEnd) = 0;
  virtual void findText(int firstPage, int pageCount, uint32_t flags, const zq::String& pattern,
                        LocationPairs* results) = 0;
  virtual zq::String getText(Location* start, Location* end) = 0;
  virtual zq::String getPageText(int page) = 0;
  virtual double getPageCount() = 0;
  virtual Location* getLocationFromPagePosition(double position) = 0;
  virtual zq::String getPageName(double position) = 0;
  virtual double getPagePosition(const zq::String& label) = 0;
  virtual ContentIterator* getContentIterator(int variety, Location* start) = 0;
  virtual Renderer* createRenderer(RendererClient* client) = 0;
  // The list with one reference added for the caller.
  virtual zq::ErrorList* getErrorList() = 0;
  virtual void setDocumentPassword(const zq::String& password) = 0;
  // Portfolios (collections): folder paths and file names are UTF-8; name arrays are
  // null-terminated and handed back through freePortfolioNames.
  virtual bool hasEmbeddedFiles() = 0;
  virtual int32_t getPortfolioFolderIndex(const char* folder) = 0;
  virtual bool isPortfolioFolder(const char* folder) = 0;
  virtual bool hasPortfolioFile(const char* folder, const char* file) = 0;
  virtual int32_t listPortfolioChildFolders(const char* folder, char** names) = 0;
  virtual int32_t listPortfolioChildFiles(const char* folder, char** names) = 0;
  virtual zq::String getDefaultPortfolioFile(int32_t* folderIndex) = 0;
  virtual zq::String getFolderNameForIndex(int32_t folderIndex) = 0;
  virtual char** getPortfolioChildrenFileNames(const char* folder) = 0;
  virtual char** getPortfolioChildrenFolderNames(const char* folder) = 0;
  virtual bool extractPortfolioFile(const char* folder, const char* file) = 0;
  virtual void freePortfolioNames(char** names) = 0;
  virtual bool isPortfolio() = 0;
  virtual std::shared_ptr<Comment> createComment(const vqt::Dict& properties) = 0;
  virtual std::shared_ptr<Comment> deleteComment(Comment* comment) = 0;
  virtual bool beginEditComment(Comment* comment) = 0;
  virtual bool endEditComment(Comment* comment) = 0;
  virtual bool isModified() = 0;
  virtual bool updatePDF() = 0;
  virtual bool saveAsPDF(const char* path) = 0;
  virtual void saveAsCopy(const char* path) = 0;
  virtual bool flattenPDFInPlace(unsigned long flags) = 0;
  virtual bool createFlattenedCopy(const char* path, unsigned long flags) = 0;
  // 1 permitted, 0 refused, 3 not applicable.
  virtual int getPermission(PermReqObj object, PermReqOpr operation, int mode) = 0;
  virtual zqsec::SecurityHandlerType getSecurityHandlerType() = 0;
  virtual FieldManager* getFieldManager() = 0;
  virtual bool isXFAForm(bool* dynamic) = 0;
  virtual bool hasAcroFormFields() = 0;
  virtual void swapURL(const zq::String& url) = 0;
  virtual bool isFormhavenForm() = 0;
  virtual vqt::String getDocOpenJS() = 0;
  virtual bool needAppearances() = 0;
  virtual void deleteNeedAppearancesKey() = 0;
  virtual void ensureEngineContext() = 0;
  virtual bool answerTrue() = 0;
  virtual Location* getPageEnd(double position) = 0;
  virtual void reserved1() = 0;
  virtual void reserved2() = 0;
  virtual void reserved3() = 0;

 protected:
  // Documents are given up through release.
  ~Document() override = default;
};

}  // namespace zqdoc
