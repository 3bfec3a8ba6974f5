// The reader's typed preferences over the standard user defaults: one getter (get_KEY) and one
// setter (set_KEY) per key, the key also being the observed key path. A stored value of the wrong
// kind reads as the key's default; setters post will-change and did-change for the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Locks.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace talvoreader {

// A colour as its red, green, blue and alpha components (stored as four 32-bit floats).
struct QorColor {
  float red = 0, green = 0, blue = 0, alpha = 0;
  friend bool operator==(const QorColor&, const QorColor&) = default;
};

// The keys by stored kind, with their defaults.
#define QOR_PREFS_BOOL_KEYS(X)                  \
  X(didFirstLaunchScenario, false)              \
  X(wasWhatsNewDisplayedOnFirstLaunch, false)   \
  X(nightMode, false)                           \
  X(mmapCacheTiles, true)                       \
  X(intermediate_feedback, true)                \
  X(tile_pre_caching, true)                     \
  X(screenBrightnessLock, false)                \
  X(allowTracking, false)                       \
  X(sendFolioEnabled, true)                     \
  X(wasSendFolioCoachmarkTapped, false)         \
  X(wasMakeFolioCoachmarkTapped, false)         \
  X(qsfMarketingBannerShownAnalyticsLogged, false) \
  X(visualizeTouches, false)                    \
  X(enableEGLRendering, true)                   \
  X(enableCVBasedTextures, true)

#define QOR_PREFS_INTEGER_KEYS(X)       \
  X(pdfViewMode, 0)                     \
  X(autoOption, 0)                      \
  X(sendFolioCoachmarkCount, 0)         \
  X(makeFolioCoachmarkCount, 0)         \
  X(activateQSFReminderTappedCount, 0)  \
  X(qsfDelayedQueueMaxSizeAnalytics, 0)

#define QOR_PREFS_FLOAT_KEYS(X) \
  X(highlightOpacity, 1.0f)     \
  X(strikeOutOpacity, 1.0f)     \
  X(underlineOpacity, 1.0f)     \
  X(freeTextOpacity, 1.0f)      \
  X(freeTextFontSize, 16.0f)    \
  X(inkOpacity, 1.0f)           \
  X(inkStrokeWidth, 3.0f)       \
  X(trimCache, 0.0f)

#define QOR_PREFS_COLOR_KEYS(X)       \
  X(stickyNoteColor, 1, 1, 1, 1)      \
  X(highlightColor, 1, 1, 0, 1)       \
  X(strikeOutColor, 1, 0, 0, 1)       \
  X(underlineColor, 0, 1, 0, 1)       \
  X(freeTextColor, 0, 0, 1, 1)        \
  X(inkColor, 1, 0, 0, 1)

// (key, value type, the Value accessor that tests the kind)
#define QOR_PREFS_OBJECT_KEYS(X)                                              \
  X(signatureInkList, mira::platform::Value::Array, Array)                    \
  X(signatureBoundingBox, mira::platform::Value::Array, Array)                \
  X(appVersionPref, std::string, String)                                      \
  X(exportLocale, std::string, String)                                        \
  X(cobaltFenQSFQueueList, mira::platform::Data, Data)                        \
  X(activateQSFReminderTimeStamp, mira::platform::Date, Date)                 \
  X(qsfDelayedQueueSizeAnalyticsTimeStamp, mira::platform::Date, Date)

class QorPrefs : public mira::platform::Object {
 public:
  // The one object, made on first use.
  static QorPrefs& shared();

#define QOR_DECLARE_BOOL(key, def) \
  bool get_##key();                \
  void set_##key(bool value);
  QOR_PREFS_BOOL_KEYS(QOR_DECLARE_BOOL)
#undef QOR_DECLARE_BOOL
#define QOR_DECLARE_INTEGER(key, def) \
  int32_t get_##key();                \
  void set_##key(int32_t value);
  QOR_PREFS_INTEGER_KEYS(QOR_DECLARE_INTEGER)
#undef QOR_DECLARE_INTEGER
#define QOR_DECLARE_FLOAT(key, def) \
  float get_##key();                \
  void set_##key(float value);
  QOR_PREFS_FLOAT_KEYS(QOR_DECLARE_FLOAT)
#undef QOR_DECLARE_FLOAT
#define QOR_DECLARE_COLOR(key, r, g, b, a) \
  QorColor get_##key();                    \
  void set_##key(const QorColor& value);
  QOR_PREFS_COLOR_KEYS(QOR_DECLARE_COLOR)
#undef QOR_DECLARE_COLOR
#define QOR_DECLARE_OBJECT(key, type, kind) \
  std::optional<type> get_##key();          \
  void set_##key(const std::optional<type>& value);
  QOR_PREFS_OBJECT_KEYS(QOR_DECLARE_OBJECT)
#undef QOR_DECLARE_OBJECT

  // The author name trimmed of spaces and tabs at both ends (a changed name is stored back).
  std::optional<std::string> get_commentAuthor();
  void set_commentAuthor(const std::optional<std::string>& value);

  // Moves the values of earlier versions' keys to their present keys.
  static void updatePreviousVersionKeys();

  // The stored object of a key (what observers of the key path see).
  mira::platform::Value valueForKey(const std::string& key) const override;

  // The colour stored as 16 bytes under the key; none when absent or not such data.
  static std::optional<QorColor> colorForKey(const std::string& key);
  static void setColor(const QorColor& color, const std::string& key);

 private:
  QorPrefs() = default;
  template <class F>
  void change(const char* key, F&& write);

  mira::platform::RecursiveLock lock_;
};

}  // namespace talvoreader
