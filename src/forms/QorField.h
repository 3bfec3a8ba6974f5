// One form-field widget as the user or a form script works with it: the engine field of the widget,
// the document view it belongs to, the platform view shown over it while it is edited, its names,
// geometry and editability, typed access to its dictionary (always on the document thread) and its
// appearance work and repaints.
//
// Objects are owned by std::shared_ptr only, with QorField::deleteField as the deleter. Whatever
// thread drops the last reference, the engine field is released on the document thread. A field
// object may outlive its document view (script objects keep it): once the view is torn down every
// read answers as for a closed document and nothing reaches the view or the widget handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorGeometry.h"
#include "vellodoc/FieldInterface.h"
#include "zq/String.h"

namespace zqdoc {
class Renderer;
}
namespace talvoreader {
class QorDocument;
class QorRendererClient;
}  // namespace talvoreader

class QorWidgetHandler;

using QorPoint = talvoreader::QorPoint;
using QorRect = talvoreader::QorRect;
using QorPageNum = talvoreader::QorPageNum;
using QorCoord = int32_t;
using QorRealCoord = double;
using QorPlatformView = mira::platform::Ref<mira::platform::Object>;

struct QorRealRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const QorRealRect&) const = default;
};

// A page-space rectangle and the index of its page.
struct QorFieldDocRect {
  zq::RealRect rect{0, 0, 0, 0};
  QorPageNum page = 0;
};

class QorField : public std::enable_shared_from_this<QorField> {
 public:
  enum SiblingUpdateMode { UpdateSiblings = 0, UpdateThisWidgetOnly = 1 };

  static void deleteField(QorField* field);

  // Makes a field object of kind T owned by a shared pointer with deleteField; UI or script
  // thread only.
  template <class T, class... Args>
  static std::shared_ptr<T> createOwned(Args&&... args);

  void initialize(bool createView);

  // --- Checked accessors ---
  QorPlatformView getPlatformView() const;
  talvoreader::QorDocViewManager* getDocViewManager() const;
  talvoreader::QorDocument* getQorDocument() const;
  std::shared_ptr<zqdoc::Field> getField() const;
  zqdoc::Renderer* getRenderer() const;
  talvoreader::QorRendererClient* getRendererClient() const;
  QorWidgetHandler* getWidgetHandler() const;

  // --- Names, kind and page ---
  std::string getFullyQualifiedName() const;
  zq::String getPartialFieldName() const;
  zq::String getMappingName() const;
  int getFieldType() const;
  QorPageNum getPageNumber() const;
  bool isRequired() const;
  bool isExportable() const;
  bool isKidWidget() const { return mIsKidWidget; }
  bool operator==(const QorField& other) const;
  bool operator!=(const QorField& other) const { return !(*this == other); }

  // --- Geometry ---
  QorRealRect getFieldRect() const;
  double getBorderWidth() const;
  QorCoord getBorderPadding() const;
  QorRealCoord getMarginPadding() const;
  QorFieldDocRect getFieldBounds() const;
  QorRect getFieldScrollBounds() const;
  QorRect getFieldScreenBounds() const;

  // --- The widget handler's current widget ---
  bool isCurrentWidget() const;
  void deactivateIfCurrent();
  void setFocus();

  // Whether the document view this object was made for still stands and its document is open.
  bool isDocumentLive() const;

  // --- Appearances and repaints (not waited for) ---
  void requestRepaint() const;
  void repaintWidgets(SiblingUpdateMode mode);
  // The widget's four actions; nothing is made until the field actions exist.
  void executeMouseDownAction();
  void executeActivateAction();
  void executeFocusAction();
  void executeBlurAction();

  // Engine fields released off the document thread since the process began (a debug build stops
  // at the first).
  static int engineFieldsReleasedOffDocumentThread();

  // --- Virtual operations, in table order ---
  virtual ~QorField();
  virtual QorRealRect getEditableFieldRect() const;
  virtual void resetValue() = 0;
  virtual bool acceptPlatformValue() = 0;
  virtual bool acceptValue(const zq::String& value) = 0;
  virtual void commitIfEditing();
  virtual void commit(const zq::String& value) = 0;

  // What getPropertyType answers: the kind of the value stored under the key.
  static constexpr int kPropertyNone = 0;
  static constexpr int kPropertyInteger = 2;
  static constexpr int kPropertyName = 4;
  static constexpr int kPropertyString = 5;
  static constexpr int kPropertyArray = 6;
  static constexpr int kPropertyDictionary = 7;
  virtual int getPropertyType(const zq::String& key, bool inherited) const;
  virtual int getIntegerProperty(const zq::String& key, int defaultValue, bool inherited) const;
  virtual void setIntegerProperty(const zq::String& key, int value) const;
  virtual float getRealProperty(const zq::String& key, float defaultValue, bool inherited) const;
  virtual void setRealProperty(const zq::String& key, float value) const;
  virtual float getNumberProperty(const zq::String& key, float defaultValue, bool inherited) const;
  virtual zq::String getStringProperty(const zq::String& key, bool inherited) const;
  virtual void setStringProperty(const zq::String& key, const zq::String& value) const;
  virtual zq::String getNameProperty(const zq::String& key, bool inherited) const;
  virtual void setNameProperty(const zq::String& key, const zq::String& value) const;
  virtual bool getBooleanProperty(const zq::String& key, bool defaultValue, bool inherited) const;
  virtual bool getStreamProperty(const zq::String& key, zqdoc::Annotation::StreamReader& reader,
                                 bool inherited) const;
  virtual bool getCharacterStreamProperty(const zq::String& key, std::vector<char>& out, bool inherited) const;
  virtual bool getBinaryStreamProperty(const zq::String& key, std::vector<unsigned char>& out,
                                       bool inherited) const;
  virtual void setCharacterStreamProperty(const zq::String& key, const std::vector<char>& bytes) const;
  virtual void setBinaryStreamProperty(const zq::String& key, const std::vector<unsigned char>& bytes) const;
  virtual bool setReferenceProperty(const zq::String& key, const zq::String& targetKey, bool inherited) const;
  virtual std::shared_ptr<QorField> getFieldProperty(const zq::String& key, bool inherited) const;
  virtual bool deleteProperty(const zq::String& key) const;
  virtual int getPropertyCount(const zq::String& key, bool inherited) const;
  virtual zq::String getPropertyKey(const zq::String& key, unsigned long index, bool inherited) const;
  virtual bool createDictionaryProperty(const zq::String& key) const;
  virtual bool createStreamDictionaryProperty(const zq::String& key) const;
  virtual bool createArrayProperty(const zq::String& key) const;
  virtual int getArrayLength(const zq::String& key, bool inherited) const;
  virtual std::optional<std::pair<int64_t, int32_t>> getDictionaryIdentity(const zq::String& key, bool inherited) const;

  virtual void generateAppearances(const zq::String& value, SiblingUpdateMode mode);
  virtual bool getAppearance(std::vector<char>& out, bool flag) const;
  virtual void setTemporaryAppearance(const zq::String& keyPath, std::vector<char>&& content);
  virtual void resetTemporaryAppearance();
  virtual zq::String getValue() const = 0;
  virtual zq::String getPlatformValue() const = 0;
  virtual bool isEditable() const;
  virtual QorPlatformView createPlatformView();
  virtual void initializeFromField();
  virtual void readFieldFlags() {}
  virtual void initializePlatformValue() {}
  virtual void readRotation();
  virtual void performCalculations();
  virtual void generateAppearance(const zq::String& value);
  virtual void setRotation(int /*degrees*/) {}
  virtual void commitPlatformValue() = 0;

  // --- Reads that need no field object ---
  static int getIntegerProperty(talvoreader::QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                                const zq::String& key, int defaultValue, bool inherited);
  static float getRealProperty(talvoreader::QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                               const zq::String& key, float defaultValue, bool inherited);
  static float getNumberProperty(talvoreader::QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                                 const zq::String& key, float defaultValue, bool inherited);
  static zq::String getStringProperty(talvoreader::QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                                      const zq::String& key, bool inherited);
  static zq::String getNameProperty(talvoreader::QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                                    const zq::String& key, bool inherited);
  static bool getBooleanProperty(talvoreader::QorDocument* document, std::shared_ptr<zqdoc::Field> field,
                                 const zq::String& key, bool defaultValue, bool inherited);

 protected:
  QorField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point, talvoreader::QorDocViewManager* docViewManager,
           QorWidgetHandler* widgetHandler);
  QorField(const QorField&) = delete;
  QorField& operator=(const QorField&) = delete;

  // Hands a fitted automatic size to the engine field without waiting: its next appearance is drawn
  // at that size, since the size travels through the same document-thread queue as the appearance
  // work that follows it.
  void postAutoFontSize(float size);

  // Runs fn on the document thread with this object's engine field and waits; false (fn not run)
  // when the document is gone or closed. Reads of many properties at once go in one such trip
  // rather than one trip each.
  bool onDocumentThread(const std::function<void(zqdoc::Field&)>& fn) const;

  QorPlatformView mPlatformView;
  std::shared_ptr<zqdoc::Field> mField;
  QorPoint mHitPoint;
  talvoreader::QorDocViewManager* mDocViewManager;
  bool mIsKidWidget = false;
  QorWidgetHandler* mWidgetHandler;
  bool mValueReset = false;

 private:
  // The document to post to, or null when the view is gone or the document closed.
  talvoreader::QorDocument* liveDocument() const;
  // The consistency stop off the UI and script threads.
  static void checkCallerThread();
  void runAction(const zq::String& keyPath, int eventType);

  // Emptied by the document view's teardown; a copy kept here tells whether the view still stands.
  talvoreader::QorDocViewManager::LivenessToken mViewAlive;
};

template <class T, class... Args>
std::shared_ptr<T> QorField::createOwned(Args&&... args) {
  checkCallerThread();
  T* made = new T(std::forward<Args>(args)...);
  try {
    return std::shared_ptr<T>(made, &QorField::deleteField);
  } catch (...) {
    deleteField(made);
    throw;
  }
}
