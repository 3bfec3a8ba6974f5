// One field or widget dictionary of a document's interactive form, behind `zqdoc::Field`: any
// value reachable from the dictionary by a key path, read and written typed, with inheritance
// through "Parent" (or, for a dictionary without one, the field whose /Kids lists it) and finally
// the form dictionary. Nothing is cached: every call reads or writes the object store, and writes
// mark the changed object modified for the next save.
//
// Field objects live on the tracked heap and are shared through std::shared_ptr whose deleter is
// deleteField; `create` makes them.
#pragma once

#include "vellodoc/FieldInterface.h"
#include "velloria/objectstore/Object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloria::pdf::store {
class Store;
}

namespace vellodoc {

class PDFDocument;
class PDFFieldManager;

class PDFField final : public zqdoc::Field, public std::enable_shared_from_this<PDFField> {
 public:
  // Collects a stream's bytes and, in finish, decodes them as a PDF text string into UTF-8.
  class CharacterStreamReader final : public zqdoc::Annotation::StreamReader {
   public:
    bool receiveBytes(const uint8_t* bytes, size_t count) override;
    void finish() override;
    std::vector<uint8_t>& bytes() { return bytes_; }
    // Whether receiveBytes refused a piece because the text would pass kMaxStreamBytes.
    bool tooLong() const { return tooLong_; }

   private:
    std::vector<uint8_t> bytes_;
    bool tooLong_ = false;
  };

  // Collects a stream's bytes unchanged.
  class BinaryStreamReader final : public zqdoc::Annotation::StreamReader {
   public:
    bool receiveBytes(const uint8_t* bytes, size_t count) override;
    void finish() override {}
    std::vector<uint8_t>& bytes() { return bytes_; }
    bool tooLong() const { return tooLong_; }

   private:
    std::vector<uint8_t> bytes_;
    bool tooLong_ = false;
  };

  // The most bytes a stream reader takes: an appearance or script stream can be a decompression
  // bomb, so readers refuse the piece that would pass it.
  static constexpr size_t kMaxStreamBytes = size_t{16} << 20;
  // Stream bytes reach a reader in pieces of at most this many bytes.
  static constexpr size_t kStreamPieceBytes = 2048;
  // Inherited reads climb at most this many ancestors.
  static constexpr int kMaxAncestors = 64;

  // A field object for the dictionary `dictionary` designates, on the tracked heap (engine error 0
  // when it refuses). `manager` may be null; `pageIndex` is -1 when no page is known.
  static std::shared_ptr<PDFField> create(PDFDocument* document, PDFFieldManager* manager, int32_t pageIndex,
                                          const velloria::pdf::store::Object& dictionary);
  // The shared pointer's deleter: runs the destructor and frees the memory to the tracked heap.
  static void deleteField(PDFField* field) noexcept;

  // --- zqdoc::Field ---
  int getPropertyType(const zq::String& key, bool inherit) override;
  int getIntegerProperty(const zq::String& key, int defaultValue, bool inherit) override;
  bool setIntegerProperty(const zq::String& key, int value) override;
  float getRealProperty(const zq::String& key, float defaultValue, bool inherit) override;
  bool setRealProperty(const zq::String& key, float value) override;
  float getNumberProperty(const zq::String& key, float defaultValue, bool inherit) override;
  zq::String getStringProperty(const zq::String& key, bool inherit) override;
  bool setStringProperty(const zq::String& key, const zq::String& value) override;
  zq::String getNameProperty(const zq::String& key, bool inherit) override;
  bool setNameProperty(const zq::String& key, const zq::String& name) override;
  bool getBooleanProperty(const zq::String& key, bool defaultValue, bool inherit) override;
  bool getStreamProperty(const zq::String& key, zqdoc::Annotation::StreamReader& reader, bool inherit) override;
  bool getCharacterStreamProperty(const zq::String& key, std::vector<uint8_t>& text, bool inherit) override;
  bool getBinaryStreamProperty(const zq::String& key, std::vector<uint8_t>& bytes, bool inherit) override;
  bool setCharacterStreamProperty(const zq::String& key, const std::vector<uint8_t>& text) override;
  bool setBinaryStreamProperty(const zq::String& key, const std::vector<uint8_t>& bytes) override;
  bool setReferenceProperty(const zq::String& key, const zq::String& sourceKey, bool inherit) override;
  bool deleteProperty(const zq::String& key) override;
  int getPropertyCount(const zq::String& key, bool inherit) override;
  zq::String getPropertyKey(const zq::String& key, int index, bool inherit) override;
  bool createDictionaryProperty(const zq::String& key) override;
  bool createStreamDictionaryProperty(const zq::String& key) override;
  bool createArrayProperty(const zq::String& key) override;
  int getArrayLength(const zq::String& key, bool inherit) override;
  std::optional<std::pair<int64_t, int32_t>> getDictionaryIdentity(const zq::String& key, bool inherit) override;
  int getPageIndex() override { return pageIndex_; }
  // Appearances go through the field appearance layouts. A temporary appearance is an in-memory
  // copy of the stream the key names with the given content; the field manager hands it to the
  // page drawing in place of the widget's own until it is reset. Nothing of it reaches the file.
  int generateAppearance(const zq::String& value, zqdoc::BitmapAppearanceGenerator* generator) override;
  void generateImageAppearance(const std::vector<uint8_t>& image, int width, int height) override;
  void removeImageAppearance() override;
  bool getAppearance(std::vector<uint8_t>& content, bool withoutVariableText) override;
  bool setTemporaryAppearance(const zq::String& key, const std::vector<uint8_t>& content) override;
  void resetTemporaryAppearance() override;
  zqdoc::FieldManager* getFieldManager() override;
  std::shared_ptr<zqdoc::Field> getFieldProperty(const zq::String& key, bool inherit) override;
  void setFontSize(float size) override { fontSize_ = size; }
  int setValidationViolator(bool violating) override;
  bool isValidationViolator() override;
  bool isSameField(zqdoc::Field* other) override;
  bool isDifferentField(zqdoc::Field* other) override { return !isSameField(other); }
  std::string getFullyQualifiedName() override;
  // Engine errors reach the caller.
  int getFieldType() override;

  // --- Non-virtual operations ---
  // The {object number, generation} stored at the key (the last component not followed); reports
  // and answers empty on failure.
  std::optional<std::pair<int32_t, int32_t>> getReferenceProperty(const zq::String& key, bool inherit);
  // Replaces the data of the stream the key names by a copy of the bytes held in memory. False
  // when the key names no dictionary; engine errors reach the caller.
  bool setStreamProperty(const zq::String& key, const uint8_t* bytes, size_t length);
  // "Rect", normalised; engine error 2 when absent, not an array or shorter than four numbers.
  velloria::pdf::store::Rect getRect();
  // True when the key already names the kind (and forceNew is false); otherwise replaces whatever
  // is there by a new empty value of the kind.
  bool ensureDictionaryProperty(const zq::String& key, bool inherit, bool forceNew);
  bool ensureStreamDictionaryProperty(const zq::String& key, bool inherit, bool forceNew);
  bool ensureArrayProperty(const zq::String& key, bool inherit, bool forceNew);
  // A copy of the field's dictionary handle (sharing its owner).
  velloria::pdf::store::Object getFieldDictionary() const { return dictionary_; }
  // The catalog's "AcroForm" dictionary; empty when absent, engine error 2 when not a dictionary.
  velloria::pdf::store::Optional<velloria::pdf::store::Dictionary> getAcroFormDictionary();
  bool isReadOnly();
  bool isRequired();
  bool isHidden();
  bool isNoView();
  bool hasValue();

  // Resolving key paths. For reading: the value the path names (null when it names nothing); with
  // `resolveLast` false a reference in the last component is answered as stored. `start`, when
  // given and not null, replaces the field's dictionary (and the "/Catalog" rule) as the start.
  velloria::pdf::store::Object resolveKeyPath(const zq::String& key, bool resolveLast,
                                              const velloria::pdf::store::Object* start = nullptr);
  // For writing: the container of the last component and, in a dictionary, the key or, in an
  // array, the index (-1 when the component is no index).
  struct WriteTarget {
    velloria::pdf::store::Object container;
    std::string key;
    int64_t index = -1;
  };
  WriteTarget resolveKeyPathForWrite(const zq::String& key);

  // The field above `field`: its /Parent, or when it has none the field whose /Kids lists it
  // (PDFFieldManager::listedParentOf); a null handle at the top of the tree. The key-path step
  // "Parent" answers the same.
  velloria::pdf::store::Object parentField(const velloria::pdf::store::Object& field);

  PDFDocument* document() const { return document_; }

 private:
  PDFField(PDFDocument* document, PDFFieldManager* manager, int32_t pageIndex,
           const velloria::pdf::store::Object& dictionary)
      : document_(document), manager_(manager), pageIndex_(pageIndex), dictionary_(dictionary) {}
  ~PDFField() = default;

  // The path resolved from `field` (a dictionary in the role of the field's dictionary).
  velloria::pdf::store::Object resolveFrom(const velloria::pdf::store::Object& field, std::string_view path,
                                           bool resolveLast);
  // The dictionary inherited reads continue with after `field`: its parentField, else the form
  // dictionary unless `field` is the form dictionary itself; null when there is none.
  velloria::pdf::store::Object parentOf(const velloria::pdf::store::Object& field);
  // The field whose /Kids lists `field`, through the field manager; null when none.
  velloria::pdf::store::Object listedParent(const velloria::pdf::store::Object& field);
  // Resolves `key` from the field's dictionary, then (with inherit) from each ancestor in turn,
  // until `accept` takes the value; a chain that loops or passes kMaxAncestors ends with one
  // warning under `method` and no value.
  using Accept = bool (*)(const velloria::pdf::store::Object& value);
  velloria::pdf::store::Object inheritedValue(const zq::String& key, bool inherit, bool resolveLast,
                                              const char* method, Accept accept);
  // Runs `body`, reporting any exception under `method` and answering `failure` then.
  template <class R, class Body>
  R guarded(const char* method, R failure, Body body);
  // The catalog of the field's document.
  velloria::pdf::store::Dictionary catalog();
  velloria::pdf::store::Store& store();
  // Warns that a stream read stopped at kMaxStreamBytes.
  void reportStreamTooLong(const char* method);

  PDFDocument* document_;
  PDFFieldManager* manager_;
  int32_t pageIndex_;
  velloria::pdf::store::Object dictionary_;
  float fontSize_ = 0;
};

}  // namespace vellodoc
