/*
 * Names each event by putting the owner's prefix label before a fixed text, and keeps the
 * resulting hits in memory behind one mutex. track() and trackEventDataInDict() both end in
 * record(), which stores the hit and, when the environment names a log file, appends a line to it.
 * The getters build their text on each call and hold no state, so an event compares equal only
 * with its prefix included. Readers get copies taken under the lock.
 */
#include "analytics/QorAnalytics.h"

#include <cstdio>
#include <cstdlib>

std::string QorConst_Analytics::get_EVENT_DOCUMENT_OPENED() const { return owner_.prefixLabel() + "Document Opened"; }
std::string QorConst_Analytics::get_EVENT_ITUNES_CORE_DATA_CRASH() const {
  return owner_.prefixLabel() + "iTunes Core Data Crash";
}
std::string QorConst_Analytics::get_EVENT_DEVICE_INFO() const { return owner_.prefixLabel() + "Device Info"; }
std::string QorConst_Analytics::get_FM_LOCAL_CREATE_FOLDER() const { return owner_.prefixLabel() + "FM Local Create Folder"; }
std::string QorConst_Analytics::get_FM_LOCAL_RENAME_SINGLE() const { return owner_.prefixLabel() + "FM Local Rename Single"; }
std::string QorConst_Analytics::get_FM_LOCAL_DELETE_SINGLE() const { return owner_.prefixLabel() + "FM Local Delete Single"; }
std::string QorConst_Analytics::get_FM_LOCAL_DELETE_BATCH() const { return owner_.prefixLabel() + "FM Local Delete Batch"; }
std::string QorConst_Analytics::get_FM_LOCAL_DUPLICATE_SINGLE() const {
  return owner_.prefixLabel() + "FM Local Duplicate Single";
}
std::string QorConst_Analytics::get_FM_LOCAL_DUPLICATE_BATCH() const {
  return owner_.prefixLabel() + "FM Local Duplicate Batch";
}
std::string QorConst_Analytics::get_FM_LOCAL_MOVE_SINGLE() const { return owner_.prefixLabel() + "FM Local Move Single"; }
std::string QorConst_Analytics::get_FM_LOCAL_MOVE_BATCH() const { return owner_.prefixLabel() + "FM Local Move Batch"; }
std::string QorConst_Analytics::get_FILE_BROWSER_LEFT_PANE_VIEWED() const {
  return owner_.prefixLabel() + "File Browser Left Pane Viewed";
}

// The text has to be a string literal or something else that std::string can append, since it is
// added directly to the prefix label.
#define MIRA_ANALYTICS_EVENT(getter, text) \
  std::string QorConst_Analytics::getter() const { return owner_.prefixLabel() + text; }
// The getters say TAB where the texts say Button. The text is what ends up in a hit, so
// comparisons must use the getter's result and not a string rebuilt from its name.
MIRA_ANALYTICS_EVENT(get_DOCUMENTS_LEFT_PANE_TAB_TAPPED, "Documents Left Pane Button Tapped")
MIRA_ANALYTICS_EVENT(get_SKELDER_DOT_COM_LEFT_PANE_TAB_TAPPED, "Skelderhub Left Pane Button Tapped")
MIRA_ANALYTICS_EVENT(get_RECENTS_LEFT_PANE_TAB_TAPPED, "Recents Left Pane Button Tapped")
MIRA_ANALYTICS_EVENT(get_OUTBOX_LEFT_PANE_TAB_TAPPED, "Outbox Left Pane Button Tapped")
MIRA_ANALYTICS_EVENT(get_IMAGE_TO_PDF_LEFT_PANE_TAB_TAPPED, "Image To PDF Left Pane Button Tapped")
MIRA_ANALYTICS_EVENT(get_MY_ACCOUNTS_LEFT_PANE_TAB_TAPPED, "My Accounts Left Pane Button Tapped")
MIRA_ANALYTICS_EVENT(get_HELP_LEFT_PANE_TAB_TAPPED, "Help Left Pane Button Tapped")
MIRA_ANALYTICS_EVENT(get_LEFT_PANE_IN_PORTRAIT_TAPPED, "Left Pane In Portrait Tapped")
MIRA_ANALYTICS_EVENT(get_LEFT_PANE_IN_LANDSCAPE_TAPPED, "Left Pane In Landscape Tapped")
MIRA_ANALYTICS_EVENT(get_FILE_BROWSER_ORIENTATION_FROM_PORTRAIT_CHANGED, "File Browser Orientation From Portrait Changed")
MIRA_ANALYTICS_EVENT(get_FILE_BROWSER_ORIENTATION_FROM_LANDSCAPE_CHANGED, "File Browser Orientation From Landscape Changed")
MIRA_ANALYTICS_EVENT(get_SIGNATURE_VIEW_LOADED, "Signature View Loaded")
MIRA_ANALYTICS_EVENT(get_MKFL_NONPDF_VIEW_BUTTON_TAPPED, "MakeFolio NonPDF View Button Tapped")
MIRA_ANALYTICS_EVENT(get_MKFL_NONPDF_VIEW_COACHMARK_TAPPED, "MakeFolio NonPDF View Coachmark Tapped")
MIRA_ANALYTICS_EVENT(get_VOICE_OVER_ON, "Voice Over ON")
#undef MIRA_ANALYTICS_EVENT

QorAnalytics& QorAnalytics::shared() {
  // Allocated once and not deleted, so code that runs during static destruction can still record
  // hits. The language makes the first initialization thread-safe.
  static auto* front = new QorAnalytics;
  return *front;
}

void QorAnalytics::track(const std::string& event) { record({{constants_.get_EVENT_KEY_PAGENAME(), event}}); }

// The page name must equal the full prefixed text: "Mira: Document Opened" passes, a bare
// "Document Opened" is dropped. The device-information event is not accepted here either; it goes
// through trackDeviceInfo().
void QorAnalytics::trackEventDataInDict(const Hit& data) {
  const auto page = data.find(constants_.get_EVENT_KEY_PAGENAME());
  if (page == data.end()) return;
  const std::string& event = page->second;
  if (event != constants_.get_EVENT_DOCUMENT_OPENED() && event != constants_.get_EVENT_ITUNES_CORE_DATA_CRASH()) return;
  record(data);
}

void QorAnalytics::trackDeviceInfo() { track(constants_.get_EVENT_DEVICE_INFO()); }

void QorAnalytics::record(const Hit& hit) {
  // Held until the file is closed, so lines written by two threads cannot interleave and the file
  // keeps the order of hits_.
  std::lock_guard<std::mutex> g(lock_);
  hits_.push_back(hit);
  // Read for each hit, so a change to the variable takes effect at the next one. Unset and empty
  // both mean no file.
  const char* log = std::getenv("MIRA_ANALYTICS_LOG");
  if (!log || !*log) return;
  const std::string pageKey = constants_.get_EVENT_KEY_PAGENAME();
  // One line per hit: tabs and line breaks inside values would split it, so they become spaces.
  auto clean = [](std::string s) {
    for (char& c : s)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
  };
  std::string line;
  if (const auto page = hit.find(pageKey); page != hit.end()) line = pageKey + "=" + clean(page->second);
  // The map iterates in key order, so after the page name the pairs come sorted as text, with
  // "prop13" before "prop2".
  for (const auto& [key, value] : hit) {
    if (key == pageKey) continue;
    if (!line.empty()) line += '\t';
    line += clean(key) + "=" + clean(value);
  }
  line += '\n';
  // If the file cannot be opened, the line is dropped without an error; the hit is already in
  // hits_.
  if (FILE* f = std::fopen(log, "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

std::vector<std::string> QorAnalytics::tracked() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> events;
  for (const Hit& hit : hits_) {
    // This literal must stay equal to get_EVENT_KEY_PAGENAME(). A hit without the key would give
    // an empty string, which keeps the positions in step with hits().
    const auto page = hit.find("pageName");
    events.push_back(page == hit.end() ? std::string() : page->second);
  }
  return events;
}

std::vector<QorAnalytics::Hit> QorAnalytics::hits() const {
  std::lock_guard<std::mutex> g(lock_);
  return hits_;
}

void QorAnalytics::clearTracked() {
  std::lock_guard<std::mutex> g(lock_);
  hits_.clear();
}
