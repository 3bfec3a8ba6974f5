// The engine's interface for the annotations and form fields of a document as the forms model
// holds them: `zqdoc::Annotation` with its stream reader callback and `zqdoc::Field`, one object
// per field or widget dictionary. The PDF implementation is `vellodoc::PDFField`.
//
// Field objects are shared as std::shared_ptr<zqdoc::Field> and destroyed only by the deleter
// their creator installs, so neither class has a virtual destructor.
#pragma once

#include "vellodoc/DocumentInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace zqdoc {

class BitmapAppearanceGenerator;

class Annotation {
 public:
  // Receives the bytes of a stream-valued property, piece by piece. Readers live on their
  // caller's stack or inside the object that uses them.
  class StreamReader {
   public:
    // One piece of the stream in order; true to go on, false to stop reading.
    virtual bool receiveBytes(const uint8_t* bytes, size_t count) = 0;
    // Called once after the last piece, only when every piece was accepted.
    virtual void finish() = 0;

   protected:
    ~StreamReader() = default;
  };

 protected:
  ~Annotation() = default;
};

// One field or widget of a document's interactive form. Values are named by key paths (see
// vellodoc::combineKeys); "inherit" continues a read through the parent fields and finally the
// form dictionary. Getters answer their default (or null, or false) for an empty key; setters
// answer false.
class Field : public Annotation {
 public:
  virtual int getPropertyType(const zq::String& key, bool inherit) = 0;
  virtual int getIntegerProperty(const zq::String& key, int defaultValue, bool inherit) = 0;
  virtual bool setIntegerProperty(const zq::String& key, int value) = 0;
  virtual float getRealProperty(const zq::String& key, float defaultValue, bool inherit) = 0;
  virtual bool setRealProperty(const zq::String& key, float value) = 0;
  virtual float getNumberProperty(const zq::String& key, float defaultValue, bool inherit) = 0;
  virtual zq::String getStringProperty(const zq::String& key, bool inherit) = 0;
  virtual bool setStringProperty(const zq::String& key, const zq::String& value) = 0;
  virtual zq::String getNameProperty(const zq::String& key, bool inherit) = 0;
  virtual bool setNameProperty(const zq::String& key, const zq::String& name) = 0;
  virtual bool getBooleanProperty(const zq::String& key, bool defaultValue, bool inherit) = 0;
  virtual bool getStreamProperty(const zq::String& key, StreamReader& reader, bool inherit) = 0;
  virtual bool getCharacterStreamProperty(const zq::String& key, std::vector<uint8_t>& text, bool inherit) = 0;
  virtual bool getBinaryStreamProperty(const zq::String& key, std::vector<uint8_t>& bytes, bool inherit) = 0;
  virtual bool setCharacterStreamProperty(const zq::String& key, const std::vector<uint8_t>& text) = 0;
  virtual bool setBinaryStreamProperty(const zq::String& key, const std::vector<uint8_t>& bytes) = 0;
  virtual bool setReferenceProperty(const zq::String& key, const zq::String& sourceKey, bool inherit) = 0;
  virtual bool deleteProperty(const zq::String& key) = 0;
  virtual int getPropertyCount(const zq::String& key, bool inherit) = 0;
  virtual zq::String getPropertyKey(const zq::String& key, int index, bool inherit) = 0;
  virtual bool createDictionaryProperty(const zq::String& key) = 0;
  virtual bool createStreamDictionaryProperty(const zq::String& key) = 0;
  virtual bool createArrayProperty(const zq::String& key) = 0;
  virtual int getArrayLength(const zq::String& key, bool inherit) = 0;
  // The identity of the dictionary at the key path: the same dictionary reached by two paths (an
  // indirect reference) answers the same pair. None when no dictionary is there.
  virtual std::optional<std::pair<int64_t, int32_t>> getDictionaryIdentity(const zq::String& key, bool inherit) {
    (void)key;
    (void)inherit;
    return std::nullopt;
  }
  virtual int getPageIndex() = 0;
  // 0 failure, 1 text drawn, 2 bitmap drawn.
  virtual int generateAppearance(const zq::String& value, BitmapAppearanceGenerator* generator) = 0;
  virtual void generateImageAppearance(const std::vector<uint8_t>& image, int width, int height) = 0;
  virtual void removeImageAppearance() = 0;
  virtual bool getAppearance(std::vector<uint8_t>& content, bool withoutVariableText) = 0;
  virtual bool setTemporaryAppearance(const zq::String& key, const std::vector<uint8_t>& content) = 0;
  virtual void resetTemporaryAppearance() = 0;
  virtual FieldManager* getFieldManager() = 0;
  virtual std::shared_ptr<Field> getFieldProperty(const zq::String& key, bool inherit) = 0;
  virtual void setFontSize(float size) = 0;
  virtual int setValidationViolator(bool violating) = 0;
  virtual bool isValidationViolator() = 0;
  virtual bool isSameField(Field* other) = 0;
  virtual bool isDifferentField(Field* other) = 0;
  virtual std::string getFullyQualifiedName() = 0;
  virtual int getFieldType() = 0;

 protected:
  ~Field() = default;
};

// Field kinds answered by getFieldType.
inline constexpr int kFieldText = 0;
inline constexpr int kFieldComboBox = 1;
inline constexpr int kFieldListBox = 2;
inline constexpr int kFieldCheckBox = 3;
inline constexpr int kFieldRadioButton = 4;
inline constexpr int kFieldPushButton = 5;
inline constexpr int kFieldOther = 6;

}  // namespace zqdoc
