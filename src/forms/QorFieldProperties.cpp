// The typed accessors of a field object: each is one closure posted to the document thread and
// waited for. When the document view is gone or the document closed before the closure ran, the
// caller gets the answer prepared beforehand (the default, the null string, 0 or false).
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

namespace {

// Runs fn on the document thread for an open document and waits; nothing for a closed one.
template <class F>
void onDocumentThreadFor(QorDocument* document, F&& fn) {
  // The state is looked at on the calling thread before posting, so a closed document costs no
  // round trip and fn is not invoked. Callers therefore set their answer first and let fn
  // overwrite it.
  if (!document || document->getState() == talvoreader::kDocumentStateClosed) return;
  // The wait is what lets the callers' lambdas capture arguments and the answer by reference:
  // those live on the caller's stack until fn is done.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, std::forward<F>(fn));
}

// Each char is converted modulo 256, so the bit pattern survives where char is signed: -1 becomes
// 255 and -128 becomes 128.
std::vector<uint8_t> toBytes(const std::vector<char>& v) { return {v.begin(), v.end()}; }
std::vector<uint8_t> toBytes(const std::vector<unsigned char>& v) { return {v.begin(), v.end()}; }

}  // namespace

int QorField::getPropertyType(const zq::String& key, bool inherited) const {
  int answer = 0;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getPropertyType(key, inherited); });
  return answer;
}

int QorField::getIntegerProperty(const zq::String& key, int defaultValue, bool inherited) const {
  // The default goes in twice: preset here for a closure that does not run, and passed to the
  // engine for its own lookup. With a default of 5 and the document gone, the caller reads 5.
  int answer = defaultValue;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getIntegerProperty(key, defaultValue, inherited); });
  return answer;
}

// No result comes back, so a caller is not told when the closure did not run. The method can be
// const because it changes the engine's field, not this object's members.
void QorField::setIntegerProperty(const zq::String& key, int value) const {
  onDocumentThread([&](zqdoc::Field& f) { f.setIntegerProperty(key, value); });
}

float QorField::getRealProperty(const zq::String& key, float defaultValue, bool inherited) const {
  float answer = defaultValue;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getRealProperty(key, defaultValue, inherited); });
  return answer;
}

void QorField::setRealProperty(const zq::String& key, float value) const {
  onDocumentThread([&](zqdoc::Field& f) { f.setRealProperty(key, value); });
}

float QorField::getNumberProperty(const zq::String& key, float defaultValue, bool inherited) const {
  float answer = defaultValue;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getNumberProperty(key, defaultValue, inherited); });
  return answer;
}

zq::String QorField::getStringProperty(const zq::String& key, bool inherited) const {
  zq::String answer;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getStringProperty(key, inherited); });
  return answer;
}

void QorField::setStringProperty(const zq::String& key, const zq::String& value) const {
  onDocumentThread([&](zqdoc::Field& f) { f.setStringProperty(key, value); });
}

zq::String QorField::getNameProperty(const zq::String& key, bool inherited) const {
  zq::String answer;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getNameProperty(key, inherited); });
  return answer;
}

void QorField::setNameProperty(const zq::String& key, const zq::String& value) const {
  onDocumentThread([&](zqdoc::Field& f) { f.setNameProperty(key, value); });
}

bool QorField::getBooleanProperty(const zq::String& key, bool defaultValue, bool inherited) const {
  bool answer = defaultValue;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getBooleanProperty(key, defaultValue, inherited); });
  return answer;
}

bool QorField::getStreamProperty(const zq::String& key, zqdoc::Annotation::StreamReader& reader,
                                 bool inherited) const {
  // The reader is handed on by reference, so calls made to it inside the engine's read come on the
  // document thread while this thread is blocked; it must not wait for the calling thread.
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getStreamProperty(key, reader, inherited); });
  return answer;
}

bool QorField::getCharacterStreamProperty(const zq::String& key, std::vector<char>& out, bool inherited) const {
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) {
    std::vector<uint8_t> bytes;
    answer = f.getCharacterStreamProperty(key, bytes, inherited);
    // The caller's vector is replaced only on success. After false it still holds what was passed
    // in, so test the result before reading it.
    if (answer) out.assign(bytes.begin(), bytes.end());
  });
  return answer;
}

bool QorField::getBinaryStreamProperty(const zq::String& key, std::vector<unsigned char>& out,
                                       bool inherited) const {
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) {
    std::vector<uint8_t> bytes;
    answer = f.getBinaryStreamProperty(key, bytes, inherited);
    if (answer) out.assign(bytes.begin(), bytes.end());
  });
  return answer;
}

void QorField::setCharacterStreamProperty(const zq::String& key, const std::vector<char>& bytes) const {
  onDocumentThread([&](zqdoc::Field& f) { f.setCharacterStreamProperty(key, toBytes(bytes)); });
}

void QorField::setBinaryStreamProperty(const zq::String& key, const std::vector<unsigned char>& bytes) const {
  onDocumentThread([&](zqdoc::Field& f) { f.setBinaryStreamProperty(key, toBytes(bytes)); });
}

bool QorField::setReferenceProperty(const zq::String& key, const zq::String& targetKey, bool inherited) const {
  // A false covers both a refusal by the engine and a closure that did not run; the same holds for
  // deleteProperty and the create methods below.
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.setReferenceProperty(key, targetKey, inherited); });
  return answer;
}

// Works in two trips: the first fetches the engine field under the key, the second reads its type
// so that the widget handler can build the matching object. Without a field, a handler or a live
// document the answer is null.
std::shared_ptr<QorField> QorField::getFieldProperty(const zq::String& key, bool inherited) const {
  std::shared_ptr<zqdoc::Field> found;
  onDocumentThread([&](zqdoc::Field& f) { found = f.getFieldProperty(key, inherited); });
  if (!found || !mWidgetHandler || !liveDocument()) {
    // The engine field was obtained but cannot be wrapped, so its reference is moved into a
    // closure and dropped on the document thread. The explicit reset, which needs the lambda to be
    // mutable, ties the release to the closure's run and not to the destruction of the closure
    // object.
    if (found && QorThreadManager::exists()) {
      QorThreadManager::postFunctionToBackgroundThread(nullptr, [f = std::move(found)]() mutable { f.reset(); });
    }
    return nullptr;
  }
  // The static overload, chosen by its first argument, since the engine field has no QorField
  // around it yet. The read needs a statement of its own because the next one moves the pointer
  // away. "FT" is looked up with inheritance, as a parent node may carry the type for its
  // children.
  const zq::String type = getNameProperty(liveDocument(), found, "FT", true);
  return mWidgetHandler->createField(type, std::move(found), QorPoint{-1, -1}, false);
}

bool QorField::deleteProperty(const zq::String& key) const {
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.deleteProperty(key); });
  return answer;
}

// The count and each key are separate trips to the document thread, so a loop over getPropertyKey
// is no snapshot: an index below the count may be gone by the time its key is asked for.
int QorField::getPropertyCount(const zq::String& key, bool inherited) const {
  int answer = 0;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getPropertyCount(key, inherited); });
  return answer;
}

zq::String QorField::getPropertyKey(const zq::String& key, unsigned long index, bool inherited) const {
  zq::String answer;
  // The engine takes an int, so the index must not exceed the largest int.
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getPropertyKey(key, static_cast<int>(index), inherited); });
  return answer;
}

bool QorField::createDictionaryProperty(const zq::String& key) const {
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.createDictionaryProperty(key); });
  return answer;
}

bool QorField::createStreamDictionaryProperty(const zq::String& key) const {
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.createStreamDictionaryProperty(key); });
  return answer;
}

bool QorField::createArrayProperty(const zq::String& key) const {
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.createArrayProperty(key); });
  return answer;
}

int QorField::getArrayLength(const zq::String& key, bool inherited) const {
  int answer = 0;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getArrayLength(key, inherited); });
  return answer;
}

std::optional<std::pair<int64_t, int32_t>> QorField::getDictionaryIdentity(const zq::String& key, bool inherited) const {
  // Stays empty when the closure did not run, so an empty answer alone does not prove that the
  // engine was asked.
  std::optional<std::pair<int64_t, int32_t>> answer;
  onDocumentThread([&](zqdoc::Field& f) { answer = f.getDictionaryIdentity(key, inherited); });
  return answer;
}

// --- Reads without a field object ---

int QorField::getIntegerProperty(QorDocument* document, std::shared_ptr<zqdoc::Field> field, const zq::String& key,
                                 int defaultValue, bool inherited) {
  // The engine field is dereferenced in the closure without a test, so callers of these static
  // reads must pass a non-null one. The by-value shared_ptr keeps it alive through the wait.
  int answer = defaultValue;
  onDocumentThreadFor(document, [&] { answer = field->getIntegerProperty(key, defaultValue, inherited); });
  return answer;
}

float QorField::getRealProperty(QorDocument* document, std::shared_ptr<zqdoc::Field> field, const zq::String& key,
                                float defaultValue, bool inherited) {
  float answer = defaultValue;
  onDocumentThreadFor(document, [&] { answer = field->getRealProperty(key, defaultValue, inherited); });
  return answer;
}

float QorField::getNumberProperty(QorDocument* document, std::shared_ptr<zqdoc::Field> field, const zq::String& key,
                                  float defaultValue, bool inherited) {
  float answer = defaultValue;
  onDocumentThreadFor(document, [&] { answer = field->getNumberProperty(key, defaultValue, inherited); });
  return answer;
}

zq::String QorField::getStringProperty(QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                                       const zq::String& key, bool inherited) {
  zq::String answer;
  onDocumentThreadFor(document, [&] { answer = field->getStringProperty(key, inherited); });
  return answer;
}

zq::String QorField::getNameProperty(QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                                     const zq::String& key, bool inherited) {
  // If the document closes between the two trips of getFieldProperty, the null string left here is
  // what it passes on as the type.
  zq::String answer;
  onDocumentThreadFor(document, [&] { answer = field->getNameProperty(key, inherited); });
  return answer;
}

bool QorField::getBooleanProperty(QorDocument* document, std::shared_ptr<zqdoc::Field> field, const zq::String& key,
                                  bool defaultValue, bool inherited) {
  bool answer = defaultValue;
  onDocumentThreadFor(document, [&] { answer = field->getBooleanProperty(key, defaultValue, inherited); });
  return answer;
}
