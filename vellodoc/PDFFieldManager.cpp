/*
 * Finds the form fields of one document in two ways: by walking the /Annots arrays of the pages,
 * and by descending the /AcroForm tree or another array a key path names. Field objects are made
 * as they are found; what lasts between calls is the cursor with the current field, the list of
 * validation violators, the highlight colours, one temporary appearance and two lookup caches.
 * Stepping works on a copy of the cursor and stores it back when the step is meant to last. Many
 * public operations catch engine errors and report them, while hitTestField, getFieldHighlights
 * and hasFieldHighlightInRect let them through.
 */
#include "vellodoc/PDFFieldManager.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/FieldWalk.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

namespace {

[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

// Identity of two handles: value, indirect object and store must all agree. Cursor placement,
// violators and temporary appearances rely on it, because separate field objects can stand for one
// widget.
bool sameObject(const Object& a, const Object& b) {
  return a.SameValue(b) && a.indirectObject() == b.indirectObject() && a.store() == b.store();
}

// Raises an engine error without a document or an open store, so callers can use the reference at
// once. pageCount answers 0 in the same case, which ends the page loops quietly.
velloria::pdf::store::Store& storeOf(PDFDocument* document) {
  velloria::pdf::store::Store* s = document ? document->store() : nullptr;
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return *s;
}

int32_t pageCount(PDFDocument* document) {
  if (!document || !document->store()) return 0;
  return velloria::pdf::document::GetPageCount(*document->store());
}

// The /Subtype of an annotation entry as an optional name (error 2 when present but no name).
std::string_view subtypeOf(const Dictionary& entry) {
  // A missing /Subtype gives an empty view, which compares unequal to "Widget", so such an entry
  // is passed over.
  const auto subtype = entry.GetOptionalName("Subtype");
  return subtype ? subtype->bytes() : std::string_view();
}

// The /Subtype an entry must carry (error 2 when absent or no name).
std::string_view requiredSubtypeOf(const Object& entry) {
  // The strict counterpart of subtypeOf: an entry that is no dictionary or has no name in /Subtype
  // raises an error and ends the caller's walk.
  if (!entry.IsDictionary()) corrupt();
  const Object subtype = entry.AsDictionary().Get("Subtype");
  if (!subtype.IsName()) corrupt();
  return subtype.NameValue();
}

// The /T of a field dictionary as UTF-8; empty optional when absent.
std::optional<std::string> fieldName(const Dictionary& dict) {
  const auto t = dict.GetOptionalString("T");
  if (!t) return std::nullopt;
  return velloria::pdf::store::TextStringToUTF8(*t);
}

zq::String fieldTypeOf(PDFField& field) {
  const zq::String ft = field.getNameProperty(zq::String("FT"), true);
  // A null name is turned into an empty string, so callers that receive a field also receive a
  // non-null type.
  return ft.isNull() ? zq::String("") : ft;
}

// Whether `node` is already on the descent path (a tree that links back).
bool onPath(const std::vector<const void*>& path, const Object& node) {
  // Nodes are compared by the address of their value, so two dictionaries with equal entries are
  // still different nodes.
  return std::find(path.begin(), path.end(), node.value()) != path.end();
}

}  // namespace

PDFFieldManager::PDFFieldManager(PDFDocument* document) : document_(document) {}

PDFFieldManager::~PDFFieldManager() = default;

Object PDFFieldManager::listedParentOf(const Object& kid) {
  velloria::pdf::store::Store& s = storeOf(document_);
  // The lookup of listed parents is built on first use and built again when the document has
  // another store, since it was made from the old one.
  if (!listedParents_ || listedParentsStore_ != &s) {
    listedParents_ = std::make_unique<ListedParents>(s);
    listedParentsStore_ = &s;
  }
  return listedParents_->parentOf(kid);
}

// Call it from inside a catch block: it reports the exception being handled at that moment.
void PDFFieldManager::reportError(const char* method) {
  if (document_) document_->reportCurrentException(nullptr, method, kFatal, nullptr);
}

Optional<Array> PDFFieldManager::getPageAnnots(int32_t pageIndex) {
  velloria::pdf::store::Store& s = storeOf(document_);
  const Dictionary page = velloria::pdf::document::GetPageDictionary(s, pageIndex);
  return page.GetOptionalArray("Annots");
}

// --- The widget walk ---

void PDFFieldManager::loadPage(Cursor& cursor, int32_t page) {
  cursor.page = page;
  cursor.annots = getPageAnnots(page);
  cursor.first = 0;
  cursor.current = 0;
  cursor.end = cursor.annots ? cursor.annots->Count() : 0;
}

bool PDFFieldManager::isWidgetEntry(const Object& entry) {
  if (!entry.IsDictionary()) return false;
  return subtypeOf(entry.AsDictionary()) == "Widget";
}

// The widget `walk` stopped on; the walk becomes the current position when `commit`.
std::shared_ptr<PDFField> PDFFieldManager::takeWidget(Cursor& walk, bool commit) {
  // Entry and page are read before the cursor is moved away, because the move may leave the walk's
  // array empty.
  const Object entry = walk.annots->Get(walk.current);
  const int32_t page = walk.page;
  if (commit) cursor_ = std::move(walk);
  return PDFField::create(document_, this, page, entry);
}

// Walks forward from the cursor, page after page, past the last page to the first. With 3 pages
// and the cursor on page 1 it loads at most pages 2, 0, 1 and 2 before it gives up. `wrapped`
// tells the caller that the result lies behind the starting point.
std::shared_ptr<PDFField> PDFFieldManager::findNextWidget(bool commit, bool& wrapped) {
  wrapped = false;
  const int32_t count = pageCount(document_);
  if (count <= 0) return nullptr;
  Cursor walk = cursor_;
  // One full cycle of the pages, plus the rest of the page the walk starts on, finds any widget.
  int32_t pagesLeft = count + 1;
  bool advance = true;
  for (;;) {
    // Stepping comes before testing, so the walk leaves the widget the cursor stands on; otherwise
    // each call would find the same one again.
    if (advance && walk.current != walk.end) ++walk.current;
    advance = true;
    if (walk.current == walk.end) {
      if (pagesLeft-- <= 0) return nullptr;
      int32_t next = walk.page + 1;
      // From page 2 of 3 the next is 3, which becomes 0 and counts as a wrap. From page -1 the
      // next is 0, an ordinary first page without a wrap.
      if (next >= count || next < 0) {
        next = 0;
        if (walk.page >= 0 || cursor_.page >= 0) wrapped = true;
      }
      loadPage(walk, next);
      advance = false;
      if (walk.current == walk.end) continue;
    }
    if (isWidgetEntry(walk.annots->Get(walk.current))) break;
  }
  return takeWidget(walk, commit);
}

// The mirror of findNextWidget. Going back from page 0, from an unset page or from a page past the
// end leads to the last page and counts as a wrap.
std::shared_ptr<PDFField> PDFFieldManager::findPreviousWidget(bool commit, bool& wrapped) {
  wrapped = false;
  const int32_t count = pageCount(document_);
  if (count <= 0) return nullptr;
  Cursor walk = cursor_;
  int32_t pagesLeft = count + 1;
  for (;;) {
    if (walk.current == walk.first) {
      if (pagesLeft-- <= 0) return nullptr;
      int32_t previous = walk.page - 1;
      if (walk.page <= 0 || previous >= count) {
        previous = count - 1;
        wrapped = true;
      }
      loadPage(walk, previous);
      // A loaded page is entered from behind: `current` starts at `end` and is lowered before each
      // test. With 4 entries the first one tested is index 3; a page without entries leads
      // straight to the page before it.
      walk.current = walk.end;
      continue;
    }
    --walk.current;
    if (isWidgetEntry(walk.annots->Get(walk.current))) break;
  }
  return takeWidget(walk, commit);
}

std::shared_ptr<zqdoc::Field> PDFFieldManager::stepField(bool forward, zq::String& fieldType, const char* method) {
  try {
    EngineEntry entry;
    bool wrapped = false;
    std::shared_ptr<PDFField> field = forward ? findNextWidget(true, wrapped) : findPreviousWidget(true, wrapped);
    // The type is written just when a field was found, so the caller's string is left alone at the
    // end of a failed search.
    if (field) fieldType = fieldTypeOf(*field);
    return field;
  } catch (...) {
    reportError(method);
    return nullptr;
  }
}

std::shared_ptr<zqdoc::Field> PDFFieldManager::nextField(zq::String& fieldType) {
  return stepField(true, fieldType, "PDFFieldManager::nextField");
}

std::shared_ptr<zqdoc::Field> PDFFieldManager::previousField(zq::String& fieldType) {
  return stepField(false, fieldType, "PDFFieldManager::previousField");
}

// Tries the step without storing the cursor. A widget reached by wrapping does not count as ahead:
// with a single widget under the cursor the walk comes back to it and the answer is false.
bool PDFFieldManager::hasFieldAhead(bool forward, const char* method) {
  bool wrapped = false;
  try {
    EngineEntry entry;
    const auto field = forward ? findNextWidget(false, wrapped) : findPreviousWidget(false, wrapped);
    return field != nullptr && !wrapped;
  } catch (...) {
    reportError(method);
    // `wrapped` lives outside the try block for this line: after an error the answer depends on
    // whether the walk had already passed the end of the document.
    return !wrapped;
  }
}

bool PDFFieldManager::hasNextField() { return hasFieldAhead(true, "PDFFieldManager::hasNextField"); }

bool PDFFieldManager::hasPreviousField() { return hasFieldAhead(false, "PDFFieldManager::hasPreviousField"); }

// --- The current field ---

void PDFFieldManager::setCurrentField(int pageIndex, std::shared_ptr<zqdoc::Field> field) {
  // Without a page or a field the old position stays as it is.
  if (pageIndex == -1 || !field) return;
  // Every field object of a document is a PDFField.
  std::shared_ptr<PDFField> pdfField = std::static_pointer_cast<PDFField>(field);
  try {
    EngineEntry entry;
    // The old range is dropped before the new page is read. If that read fails, the cursor is left
    // on the new page with an empty range and no array of another page.
    cursor_.page = pageIndex;
    cursor_.annots.reset();
    cursor_.first = cursor_.current = cursor_.end = 0;
    Cursor placed;
    loadPage(placed, pageIndex);
    cursor_ = placed;
    currentField_ = pdfField;
    const Object target = pdfField->getFieldDictionary();
    // Looks for the field's own entry on the page. If it is not listed, `current` ends at `end`,
    // and the next forward step goes on with the following page.
    while (cursor_.current != cursor_.end) {
      const Object e = cursor_.annots->Get(cursor_.current);
      if (!e.IsDictionary()) corrupt();
      if (sameObject(e, target)) break;
      ++cursor_.current;
    }
  } catch (...) {
    reportError("PDFFieldManager::setCurrentField");
  }
}

void PDFFieldManager::resetCurrentField(std::shared_ptr<zqdoc::Field> field) {
  // Compares object addresses, so another field object for the same widget does not clear the
  // position.
  if (!field || field.get() != static_cast<zqdoc::Field*>(currentField_.get())) return;
  cursor_ = Cursor();
  currentField_.reset();
}

// --- Counts, names, required fields ---

void PDFFieldManager::forEachWidgetField(const std::function<bool(PDFField& field)>& visit) {
  // Visits the widgets of a known kind in page order and, within a page, in array order, until
  // `visit` answers false. Counting and naming share this walk, which keeps their indices in step.
  const int32_t count = pageCount(document_);
  for (int32_t page = 0; page < count; ++page) {
    const Optional<Array> annots = getPageAnnots(page);
    if (!annots) continue;
    const size_t n = annots->Count();
    for (size_t i = 0; i < n; ++i) {
      const Object e = annots->Get(i);
      if (!e.IsDictionary()) continue;
      // A non-dictionary was skipped above, but an annotation without a /Subtype name raises an
      // error here and ends the whole walk.
      if (requiredSubtypeOf(e) != "Widget") continue;
      const std::shared_ptr<PDFField> field = PDFField::create(document_, this, page, e);
      if (field->getFieldType() == zqdoc::kFieldOther) continue;
      if (!visit(*field)) return;
    }
  }
}

// Counts widgets, not fields: a radio group with three buttons adds 3. After an error the number
// reached so far is returned.
int PDFFieldManager::getNumberOfFields() {
  int count = 0;
  try {
    EngineEntry entry;
    forEachWidgetField([&](PDFField&) {
      ++count;
      return true;
    });
  } catch (...) {
    reportError("PDFFieldManager::getNumberOfFields");
  }
  return count;
}

zq::String PDFFieldManager::getNthFieldName(int index) {
  std::string name;
  try {
    EngineEntry entry;
    // The range check is a full walk of its own before the one that finds the name, so asking for
    // names one after another costs two walks each.
    if (index < 0 || index >= getNumberOfFields()) return zq::String("");
    int counter = 0;
    forEachWidgetField([&](PDFField& field) {
      if (counter == index) {
        name = field.getFullyQualifiedName();
        return false;
      }
      ++counter;
      return true;
    });
  } catch (...) {
    reportError("PDFFieldManager::getNthFieldName");
  }
  return zq::String(name.data(), name.size());
}

// Returns the first required field without a value, in page order. Both output parameters are set
// together with a result and are otherwise untouched.
std::shared_ptr<zqdoc::Field> PDFFieldManager::findRequiredFieldViolation(zq::String& fieldType, int& pageIndex) {
  try {
    EngineEntry entry;
    const int32_t count = pageCount(document_);
    for (int32_t page = 0; page < count; ++page) {
      const Optional<Array> annots = getPageAnnots(page);
      if (!annots) continue;
      const size_t n = annots->Count();
      for (size_t i = 0; i < n; ++i) {
        const Object e = annots->Get(i);
        if (requiredSubtypeOf(e) != "Widget") continue;
        const std::shared_ptr<PDFField> field = PDFField::create(document_, this, page, e);
        // Cheap exclusions come first, and hasValue is asked just for required fields of a known
        // kind.
        if (field->getFieldType() == zqdoc::kFieldOther || !field->isRequired() || field->hasValue()) continue;
        fieldType = fieldTypeOf(*field);
        pageIndex = page;
        return field;
      }
    }
  } catch (...) {
    reportError("PDFFieldManager::findRequiredFieldViolation");
  }
  return nullptr;
}

// --- XFA packets ---

Object PDFFieldManager::findXFAPacket(std::string_view packet) {
  // /XFA is an array of a name followed by its stream, such as (template) s1 (datasets) s2.
  // Looking for "datasets" matches at index 2 and returns index 3. A missing form, /XFA or name
  // gives a null object; an /XFA that is no array raises an error.
  velloria::pdf::store::Store& s = storeOf(document_);
  const auto form = velloria::pdf::document::GetCatalog(s).GetOptionalDictionary("AcroForm");
  if (!form) return Object::Null(&s);
  const Object xfa = form->Get("XFA");
  if (xfa.IsNull()) return Object::Null(&s);
  if (!xfa.IsArray()) corrupt();
  const Array packets = xfa.AsArray();
  const size_t n = packets.Count();
  for (size_t i = 0; i < n; ++i) {
    const Object name = packets.Get(i);
    // The scan advances by one, not by pairs. Streams are no strings and fall through, so an array
    // that is out of step by one entry can still be searched.
    if (!name.IsString() || name.StringValue() != packet) continue;
    if (i + 1 >= n) break;
    const Object stream = packets.Get(i + 1);
    return stream.IsDictionary() ? stream : Object::Null(&s);
  }
  return Object::Null(&s);
}

std::vector<uint8_t> PDFFieldManager::getXFAStream(const zq::String& packet) {
  try {
    EngineEntry entry;
    const Object stream = findXFAPacket(packet.isNull() ? std::string_view() : packet.view());
    if (!stream.IsDictionary()) return {};
    // One byte more than the limit is requested, so that data of exactly kMaxXFABytes can be told
    // from longer data. The longer result is cut to the limit and a warning is reported.
    std::vector<uint8_t> bytes = velloria::pdf::store::ReadStreamData(stream.AsDictionary(), kMaxXFABytes + 1);
    if (bytes.size() > kMaxXFABytes) {
      bytes.resize(kMaxXFABytes);
      if (document_) document_->reportMethodError(nullptr, "W_PDF_STREAM_TOO_LONG", "PDFFieldManager::getXFAStream");
    }
    return bytes;
  } catch (...) {
    reportError("PDFFieldManager::getXFAStream");
    return {};
  }
}

bool PDFFieldManager::setXFAStream(const zq::String& packet, const std::vector<uint8_t>& bytes) {
  try {
    EngineEntry entry;
    const Object stream = findXFAPacket(packet.isNull() ? std::string_view() : packet.view());
    // A packet must already exist to be written; a new one is not added to the array.
    if (!stream.IsDictionary()) return false;
    Dictionary dict = stream.AsDictionary();
    velloria::pdf::store::SetStreamData(dict, bytes.data(), bytes.size());
    return true;
  } catch (...) {
    reportError("PDFFieldManager::setXFAStream");
    return false;
  }
}

// --- Lookups through the field tree ---

std::shared_ptr<PDFField> PDFFieldManager::makeFieldForDictionary(const Optional<Dictionary>& dictionary,
                                                                  bool allowUntyped) {
  if (!dictionary) return nullptr;
  // Finding the page can cost a scan of the whole document when the dictionary has no /P. The
  // result may be -1, and the field is made nevertheless.
  const int32_t page = getPageIndexOfWidget(*dictionary);
  std::shared_ptr<PDFField> field = PDFField::create(document_, this, page, *dictionary);
  // Lists want real fields, so nodes of no known kind are dropped. A lookup by name passes true,
  // because it may end on a node that merely groups others.
  if (!allowUntyped && field->getFieldType() == zqdoc::kFieldOther) return nullptr;
  return field;
}

// A /P entry answers at once; a value that is no dictionary raises an error. Without /P each
// page's /Annots is searched for the dictionary itself, which grows with the number of annotations
// in the document.
int32_t PDFFieldManager::getPageIndexOfWidget(const Dictionary& dictionary) {
  velloria::pdf::store::Store& s = storeOf(document_);
  const Object p = dictionary.Get("P");
  if (!p.IsNull()) {
    if (!p.IsDictionary()) corrupt();
    return velloria::pdf::document::GetPageIndex(s, p);
  }
  const int32_t count = velloria::pdf::document::GetPageCount(s);
  for (int32_t page = 0; page < count; ++page) {
    const Optional<Array> annots = getPageAnnots(page);
    if (!annots) continue;
    const size_t n = annots->Count();
    for (size_t i = 0; i < n; ++i) {
      const Object e = annots->Get(i);
      if (!e.IsDictionary()) corrupt();
      if (sameObject(e, dictionary)) return page;
    }
  }
  return -1;
}

namespace {

// Searches the children of `node` for the dotted name's parts from `part` on. Depth-first, each
// level bounded by its array's length; the descent stops at kMaxTreeDepth and at a dictionary
// already on the path.
Optional<Dictionary> findFieldDictionary(const Dictionary& node, const std::vector<std::string>& parts, size_t part,
                                         std::vector<const void*>& path) {
  Optional<Dictionary> found;
  // Each level of the recursion matches one part of the name. For "order.total" the form's /Fields
  // is searched for "order" with part 0, then that field's /Kids for "total" with part 1.
  if (part >= parts.size()) return found;
  // The form dictionary lists its children under /Fields and a field under /Kids, so one function
  // serves the root and the levels below.
  Optional<Array> children = node.GetOptionalArray("Fields");
  if (!children) children = node.GetOptionalArray("Kids");
  if (!children) {
    const std::optional<std::string> t = fieldName(node);
    if (t && *t == parts[part]) found.Assign(node);
    return found;
  }
  const size_t n = children->Count();
  for (size_t i = 0; i < n; ++i) {
    const Object child = children->Get(i);
    if (!child.IsDictionary()) continue;
    const Dictionary dict = child.AsDictionary();
    const std::optional<std::string> t = fieldName(dict);
    // Kids without /T are passed over here: they are widgets of their parent and carry no part of
    // the name.
    if (!t || *t != parts[part]) continue;
    if (part + 1 == parts.size()) {
      found.Assign(dict);
      // The last part matched a field that has its type but may be split from its widgets. The
      // first kid with a /Subtype is returned instead, since a widget holds the rectangle and
      // appearance; without such a kid the field itself is the result.
      if (dict.Has("FT")) {
        if (const auto kids = dict.GetOptionalArray("Kids")) {
          const size_t k = kids->Count();
          for (size_t j = 0; j < k; ++j) {
            const Object kid = kids->Get(j);
            if (kid.IsDictionary() && kid.AsDictionary().Has("Subtype")) {
              found.Assign(kid.AsDictionary());
              break;
            }
          }
        }
      }
      return found;
    }
    // A named dictionary that is itself an annotation ends the search while parts remain: its name
    // fits, but it is not descended into.
    if (dict.Has("Subtype")) return found;
    // The path guards against a tree that links back to itself and limits the depth of the
    // recursion.
    if (path.size() >= static_cast<size_t>(PDFFieldManager::kMaxTreeDepth) || onPath(path, child)) continue;
    path.push_back(child.value());
    found = findFieldDictionary(dict, parts, part + 1, path);
    path.pop_back();
    // An empty result goes on to the next sibling, so two nodes with the same /T are both
    // searched.
    if (found) return found;
  }
  return found;
}

}  // namespace

std::shared_ptr<zqdoc::Field> PDFFieldManager::getFieldByName(const zq::String& name, bool* isWidget) {
  try {
    EngineEntry entry;
    if (name.isNull() || name.length() == 0) return nullptr;
    velloria::pdf::store::Store& s = storeOf(document_);
    const auto form = velloria::pdf::document::GetCatalog(s).GetOptionalDictionary("AcroForm");
    if (!form) return nullptr;
    std::vector<vqt::String> tokens;
    splitIntoTokens(vqt::String::fromView(name.view()), tokens, ".");
    std::vector<std::string> parts;
    for (const vqt::String& t : tokens) parts.emplace_back(t.view());
    // The form dictionary starts the path, so a kid that points back to it is not entered again.
    std::vector<const void*> path{form->value()};
    const Optional<Dictionary> found = findFieldDictionary(*form, parts, 0, path);
    if (!found) return nullptr;
    // The flag is set to true for an annotation and to false for a node with /Kids. A dictionary
    // with neither leaves it unchanged, so the caller should initialise it.
    if (isWidget) {
      if (found->Has("Subtype")) {
        *isWidget = true;
      } else if (found->Has("Kids")) {
        *isWidget = false;
      }
    }
    return makeFieldForDictionary(found, true);
  } catch (...) {
    reportError("PDFFieldManager::getFieldByName");
    return nullptr;
  }
}

namespace {

std::string_view trimmed(std::string_view s) {
  const char* blanks = " \t\r\n\f";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// A decimal integer with an optional sign; 0 without digits.
int64_t parseKeyIndex(std::string_view s) {
  // Reading stops at the first character that is no digit: "12x" gives 12 and "-3" gives -3.
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    // Stopping beyond 2 to the power 40 keeps the multiplication from overflowing; the caller's
    // range check then rejects an index that large.
    if (n > (int64_t{1} << 40)) break;
  }
  return negative ? -n : n;
}

}  // namespace

void PDFFieldManager::collectFields(const Array& array, std::vector<std::shared_ptr<zqdoc::Field>>& fields,
                                    bool includeNonTerminal, std::vector<const void*>& path,
                                    std::set<const void*>& seen) {
  // Gathers fields from any array of fields, page tree nodes or pages, depth first. `seen` keeps a
  // node reached by two ways from being listed twice; `path` serves here as the depth counter.
  const size_t n = array.Count();
  for (size_t i = 0; i < n; ++i) {
    const Object entry = array.Get(i);
    if (!entry.IsDictionary()) continue;
    const Dictionary dict = entry.AsDictionary();
    if (path.size() >= static_cast<size_t>(kMaxTreeDepth) || !seen.insert(entry.value()).second) continue;
    path.push_back(entry.value());
    const auto type = dict.GetOptionalName("Type");
    // For a page the fields are found through its /Annots, which lets a key path to the page tree
    // list the fields in page order.
    if (type && type->Equals("Page")) {
      if (const auto annots = dict.GetOptionalArray("Annots")) collectFields(*annots, fields, includeNonTerminal, path, seen);
    }
    if (const auto kids = dict.GetOptionalArray("Kids")) {
      // The parent is added before its kids. The kind check in makeFieldForDictionary drops nodes
      // without a field type, such as those of the page tree.
      if (includeNonTerminal) {
        Optional<Dictionary> d;
        d.Assign(dict);
        if (std::shared_ptr<PDFField> f = makeFieldForDictionary(d, false)) fields.push_back(std::move(f));
      }
      collectFields(*kids, fields, includeNonTerminal, path, seen);
    } else if (subtypeOf(dict) == "Widget") {
      // The current field's existing object is handed out again, so the caller shares its state
      // and can pass it to resetCurrentField, which compares addresses.
      if (currentField_ && sameObject(currentField_->getFieldDictionary(), entry)) {
        fields.push_back(currentField_);
      } else {
        Optional<Dictionary> d;
        d.Assign(dict);
        if (std::shared_ptr<PDFField> f = makeFieldForDictionary(d, false)) fields.push_back(std::move(f));
      }
    }
    path.pop_back();
  }
}

void PDFFieldManager::getFieldList(const vqt::String& keyPath, std::vector<std::shared_ptr<zqdoc::Field>>& fields,
                                   bool includeNonTerminal) {
  try {
    EngineEntry entry;
    velloria::pdf::store::Store& s = storeOf(document_);
    Object current = velloria::pdf::document::GetCatalog(s);
    const std::string_view path = keyPath.isNull() ? std::string_view() : keyPath.view();
    size_t start = 0;
    // Follows the path from the catalog, one component at a time, with either slash as separator.
    // For "AcroForm/Fields" the components start at 0 and 9; then `start` is 16, past the length
    // 15, and the loop ends.
    while (start <= path.size()) {
      size_t stop = path.find_first_of("/\\", start);
      if (stop == std::string_view::npos) stop = path.size();
      const std::string_view key = trimmed(path.substr(start, stop - start));
      start = stop + 1;
      if (current.IsDictionary()) {
        current = current.AsDictionary().Get(key);
      } else if (current.IsArray()) {
        const Array array = current.AsArray();
        const int64_t index = parseKeyIndex(key);
        // An index outside the array raises an error that is reported below, whereas a path that
        // runs into a plain value just leaves the list as it was.
        if (index < 0 || static_cast<uint64_t>(index) >= array.Count()) corrupt();
        current = array.Get(static_cast<size_t>(index));
      } else {
        return;
      }
    }
    if (!current.IsArray()) return;
    std::vector<const void*> above;
    std::set<const void*> seen;
    collectFields(current.AsArray(), fields, includeNonTerminal, above, seen);
  } catch (...) {
    reportError("PDFFieldManager::getFieldList");
  }
}

namespace {

// `seen` holds every node the walk has met: each is visited once, whatever shares it.
void collectFieldNames(PDFFieldManager& manager, const Dictionary& node, const std::string& prefix,
                       std::vector<zq::String>& names, std::vector<const void*>& path, std::set<const void*>& seen) {
  // Builds dotted names going down /Kids and emits them at the annotations. Nodes in between add
  // their part to the name and are not listed themselves.
  const auto kids = node.GetOptionalArray("Kids");
  if (!kids) return;
  const size_t n = kids->Count();
  for (size_t i = 0; i < n; ++i) {
    const Object entry = kids->Get(i);
    if (!entry.IsDictionary()) continue;
    const Dictionary dict = entry.AsDictionary();
    const std::optional<std::string> t = fieldName(dict);
    // A kid without /T has no name of its own, and nothing below it is listed.
    if (!t) continue;
    // With prefix "order" and /T "total" the name is "order.total"; without a prefix it is
    // "total", with no leading dot.
    const std::string name = prefix.empty() ? *t : prefix + "." + *t;
    if (dict.Has("Subtype")) {
      Optional<Dictionary> d;
      d.Assign(dict);
      if (seen.insert(entry.value()).second && manager.makeFieldForDictionary(d, false)) {
        names.emplace_back(name.data(), name.size());
      }
    } else if (path.size() < static_cast<size_t>(PDFFieldManager::kMaxTreeDepth) && seen.insert(entry.value()).second) {
      path.push_back(entry.value());
      collectFieldNames(manager, dict, name, names, path, seen);
      path.pop_back();
    }
  }
}

}  // namespace

void PDFFieldManager::getFieldNames(std::shared_ptr<zqdoc::Field> field, const zq::String& prefix,
                                    std::vector<zq::String>& names) {
  try {
    EngineEntry entry;
    if (!field) return;
    const Object node = std::static_pointer_cast<PDFField>(field)->getFieldDictionary();
    if (!node.IsDictionary()) return;
    std::vector<const void*> path{node.value()};
    // The starting field is marked as met, so a link back to it ends there. Its own /T is not put
    // in front; a caller who wants it passes it as the prefix.
    std::set<const void*> seen{node.value()};
    collectFieldNames(*this, node.AsDictionary(), prefix.isNull() ? std::string() : std::string(prefix.view()),
                      names, path, seen);
  } catch (...) {
    reportError("PDFFieldManager::getFieldNames");
  }
}

// --- Hit test ---

std::shared_ptr<zqdoc::Field> PDFFieldManager::hitTestField(int32_t pageIndex, float x, float y, double tolerance,
                                                            zq::String* fieldType) {
  // XFA forms are not tested through their annotations. There is no handler around this method, so
  // engine errors reach the caller.
  if (!document_ || document_->isXFAForm(nullptr)) return nullptr;
  EngineEntry entry;
  const Optional<Array> annots = getPageAnnots(pageIndex);
  if (!annots) return nullptr;
  const float t = static_cast<float>(tolerance);
  std::vector<Object> candidates;
  Object hit;
  bool exact = false;
  const size_t n = annots->Count();
  for (size_t i = 0; i < n && !exact; ++i) {
    const Object e = annots->Get(i);
    if (requiredSubtypeOf(e) != "Widget") continue;
    const Array rectArray = e.AsDictionary().GetRequiredArray("Rect");
    velloria::pdf::store::Rect r = velloria::pdf::store::GetRectangle(rectArray);
    // Edges count as inside. The first widget in array order that contains the point wins over any
    // nearby one and ends the search.
    if (r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1) {
      hit = e;
      exact = true;
      break;
    }
    if (tolerance <= 0) continue;
    // Small widgets are widened evenly until the side equals the tolerance. With tolerance 10 a
    // width of 4 grows by 3 on each side; a side of 10 or more stays, so the tolerance is a
    // minimum size, not a margin.
    if (r.x1 - r.x0 < t) {
      const float grow = (t - (r.x1 - r.x0)) * 0.5f;
      r.x0 -= grow;
      r.x1 += grow;
    }
    if (r.y1 - r.y0 < t) {
      const float grow = (t - (r.y1 - r.y0)) * 0.5f;
      r.y0 -= grow;
      r.y1 += grow;
    }
    if (r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1) candidates.push_back(e);
  }
  if (!exact && !candidates.empty()) {
    velloria::LogFlow("Fuzzy Field Hit - Comparing %d fields", static_cast<int>(candidates.size()));
    float best = std::numeric_limits<float>::max();
    for (const Object& c : candidates) {
      // The distance is taken to the centre of the unwidened rectangle. On equal distances the
      // strict comparison keeps the earlier widget.
      const velloria::pdf::store::Rect r =
          velloria::pdf::store::GetRectangle(c.AsDictionary().GetRequiredArray("Rect"));
      const float dx = x - (r.x0 + r.x1) * 0.5f;
      const float dy = y - (r.y0 + r.y1) * 0.5f;
      const float distance = std::sqrt(dx * dx + dy * dy);
      if (distance < best) {
        best = distance;
        hit = c;
      }
    }
  }
  if (!hit.IsDictionary()) return nullptr;
  std::shared_ptr<PDFField> field = PDFField::create(document_, this, pageIndex, hit);
  if (fieldType) *fieldType = fieldTypeOf(*field);
  return field;
}

// --- Highlights and appearance overrides ---

void PDFFieldManager::setFieldHighlightColors(int32_t fill, int32_t requiredFill, int32_t border,
                                              int32_t requiredBorder, int32_t violatorFill) {
  colors_[0] = fill;
  colors_[1] = requiredFill;
  colors_[2] = border;
  colors_[3] = requiredBorder;
  colors_[4] = violatorFill;
}

// Fields the user can neither fill in nor see are not highlighted, nor are push buttons.
bool PDFFieldManager::isEligible(PDFField& field) {
  const int kind = field.getFieldType();
  return kind != zqdoc::kFieldOther && kind != zqdoc::kFieldPushButton && !field.isReadOnly() && !field.isHidden() &&
         !field.isNoView();
}

void PDFFieldManager::getFieldHighlights(std::vector<FieldOverlayItem>& items, int32_t pageIndex) {
  if (!document_ || document_->isXFAForm(nullptr)) return;
  EngineEntry entry;
  const Optional<Array> annots = getPageAnnots(pageIndex);
  if (!annots) return;
  const size_t n = annots->Count();
  // The widget under the cursor gets no highlight. A cursor at its end stands on nothing and hides
  // none.
  const bool cursorHere = cursor_.page == pageIndex && cursor_.current != cursor_.end;
  for (size_t i = 0; i < n; ++i) {
    if (cursorHere && i == cursor_.current) continue;
    const Object e = annots->Get(i);
    if (!isWidgetEntry(e)) continue;  // a damaged entry hides no other highlight
    const std::shared_ptr<PDFField> field = PDFField::create(document_, this, pageIndex, e);
    if (!isEligible(*field)) continue;
    const velloria::pdf::store::Rect r = field->getRect();
    int32_t color = colors_[0];
    // Later tests override earlier ones: violator before required before plain. A negative colour
    // is switched off, so with plain -1 and required 0xFF0000 optional fields are skipped and
    // required ones painted.
    if (colors_[1] >= 0 && field->isRequired()) color = colors_[1];
    if (colors_[4] >= 0 && isValidationViolator(e)) color = colors_[4];
    if (color < 0) continue;
    items.push_back(FieldOverlayItem{{r.x0, r.y0, r.x1, r.y1}, static_cast<uint32_t>(color), true});
  }
}

PDFFieldManager::HighlightReading PDFFieldManager::readHighlights(int32_t pageIndex) {
  // Gathers the rectangles of all eligible fields without regard to colours or cursor. The reading
  // thus depends on the page and the document's content alone and stays usable when those settings
  // change.
  HighlightReading rects;
  if (const Optional<Array> annots = getPageAnnots(pageIndex)) {
    const size_t n = annots->Count();
    for (size_t i = 0; i < n; ++i) {
      const Object e = annots->Get(i);
      if (!isWidgetEntry(e)) continue;
      const std::shared_ptr<PDFField> field = PDFField::create(document_, this, pageIndex, e);
      if (!isEligible(*field)) continue;
      const velloria::pdf::store::Rect r = field->getRect();
      // Empty rectangles can overlap nothing and are left out.
      if (r.x0 < r.x1 && r.y0 < r.y1) rects.push_back(r);
    }
  }
  return rects;
}

bool PDFFieldManager::hasFieldHighlightInRect(int32_t pageIndex, double x0, double y0, double x1, double y1) {
  if (!document_ || document_->isXFAForm(nullptr)) return false;
  // Without a fill colour no field is tinted (see getFieldHighlights), and the page's widgets need
  // not be read: on a page of thousands of annotations that reading is longer than its painting.
  if (colors_[0] < 0 && colors_[1] < 0 && colors_[4] < 0) return false;
  EngineEntry entry;
  const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
  // Tested after the narrowing to float, which can make a very thin rectangle empty.
  if (fx0 >= fx1 || fy0 >= fy1) return false;
  // Page index and the store's change count identify a reading: an edit raises the count, so
  // rectangles taken before it are not mistaken for current ones.
  const auto reading = highlightReadings_.get(pageIndex, storeOf(document_).change_count(), nullptr,
                                              [&] { return readHighlights(pageIndex); });
  // Strict comparisons: a rectangle that merely touches the edge does not overlap.
  for (const velloria::pdf::store::Rect& r : *reading)
    if (r.x0 < fx1 && r.x1 > fx0 && r.y0 < fy1 && r.y1 > fy0) return true;
  return false;
}

// Adding a widget twice keeps one entry. The answer is the number of violators afterwards, or 0
// when adding failed.
int PDFFieldManager::addValidationViolator(const Object& widget) {
  try {
    if (!isValidationViolator(widget)) violators_.push_back(widget);
    return static_cast<int>(violators_.size());
  } catch (...) {
    reportError("PDFFieldManager::addValidationViolator");
    return 0;
  }
}

int PDFFieldManager::removeValidationViolator(const Object& widget) {
  std::erase_if(violators_, [&](const Object& o) { return sameObject(o, widget); });
  return static_cast<int>(violators_.size());
}

bool PDFFieldManager::isValidationViolator(const Object& widget) const {
  return std::any_of(violators_.begin(), violators_.end(), [&](const Object& o) { return sameObject(o, widget); });
}

void PDFFieldManager::setTemporaryAppearance(std::shared_ptr<PDFField> field, const Object* stream) {
  // There is one temporary appearance for the whole document, so setting it for a field replaces
  // that of another. A null stream leaves the field without an override.
  temporaryField_ = std::move(field);
  temporaryStream_.reset();
  if (stream) temporaryStream_ = *stream;
}

void PDFFieldManager::resetTemporaryAppearance(const std::shared_ptr<PDFField>& field) {
  // Another field's reset is ignored, so a late call cannot remove an appearance set since by
  // someone else.
  if (!field || field != temporaryField_) return;
  temporaryField_.reset();
  temporaryStream_.reset();
}

std::optional<Object> PDFFieldManager::getTemporaryAppearance(const Object& annotation) {
  if (!temporaryField_ || !temporaryStream_) return std::nullopt;
  // Compared by dictionary and not by field object, because the page drawing knows just the
  // annotation.
  if (!sameObject(temporaryField_->getFieldDictionary(), annotation)) return std::nullopt;
  return temporaryStream_;
}

std::vector<FieldOverlayItem> PDFFieldManager::overlayItems(int32_t page) {
  std::vector<FieldOverlayItem> items;
  try {
    getFieldHighlights(items, page);
  } catch (...) {
    reportError("PDFFieldManager::getFieldHighlights");
    // A partly filled list is dropped after an error, so a page shows its highlights completely or
    // not at all.
    items.clear();
  }
  return items;
}

bool PDFFieldManager::overlayMeets(int32_t page, const float (&rect)[4]) {
  // After a reported error the answer is that nothing overlaps, and the exception does not reach
  // the caller.
  try {
    return hasFieldHighlightInRect(page, rect[0], rect[1], rect[2], rect[3]);
  } catch (...) {
    reportError("PDFFieldManager::hasFieldHighlightInRect");
    return false;
  }
}

}  // namespace vellodoc
