// The analytics front end: one per process; events are named with its prefix label. This front end
// keeps the hits it was given, in order, and sends nothing anywhere: tests read them with tracked()
// and hits(), and when MIRA_ANALYTICS_LOG names a file each hit is appended to it as one line
// ("key=value" pairs joined by tabs, the page name first).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

class QorAnalytics;

// The key table: the dictionary keys, event names and variables the front end's callers use.
class QorConst_Analytics {
 public:
  explicit QorConst_Analytics(const QorAnalytics& owner) : owner_(owner) {}
  std::string get_EVENT_KEY_PAGENAME() const { return "pageName"; }
  std::string get_EVENT_DOCUMENT_OPENED() const;
  std::string get_EVENT_ITUNES_CORE_DATA_CRASH() const;
  std::string get_EVENT_DEVICE_INFO() const;
  std::string get_PROP_CORE_DATA_SAVE_EXCEPTION() const { return "prop31"; }
  // The document-opened record: its keys and the labels of its values.
  std::string get_PROP_TOTAL_PAGES() const { return "prop1"; }
  std::string get_PROP_DOCUMENT_TYPE() const { return "prop2"; }
  std::string get_PROP_DOCUMENT_SECURITY_TYPE() const { return "prop3"; }
  std::string get_PROP_DOCUMENT_HAS_UNIFORM_PAGESIZE_AND_GEOMETRY() const { return "prop4"; }
  std::string get_PROP_DOC_SIZE() const { return "prop13"; }
  std::string get_PROP_QSF_DOC_OPEN() const { return "prop15"; }
  std::string get_DOCUMENT_TYPE_PORTFOLIO() const { return "Portfolio Document"; }
  std::string get_DOCUMENT_TYPE_DYNAMIC_XFA() const { return "Dynamic XFA Form Document"; }
  std::string get_DOCUMENT_TYPE_STATIC_XFA() const { return "Static XFA Form Document"; }
  std::string get_DOCUMENT_TYPE_ACROFORM() const { return "Acroform Document"; }
  std::string get_DOCUMENT_TYPE_STANDARD() const { return "Standard Document"; }
  std::string get_SECURITY_HANDLER_TYPE_NONE() const { return "None"; }
  std::string get_SECURITY_HANDLER_TYPE_STANDARD_PASSWORD() const { return "Standard : Password Required"; }
  std::string get_SECURITY_HANDLER_TYPE_STANDARD_NO_PASSWORD() const { return "Standard : Password Not Required"; }
  std::string get_SECURITY_HANDLER_TYPE_UNKNOWN() const { return "UNKNOWN"; }
  std::string get_DOC_HAS_UNIQUE_PAGESIZE_AND_GEOMETRY() const { return "Unique"; }
  std::string get_DOC_DOES_NOT_HAVE_UNIQUE_PAGESIZE_AND_GEOMETRY() const { return "Not Unique"; }
  // Local file operations of the file lists: one file or several.
  std::string get_FM_LOCAL_CREATE_FOLDER() const;
  std::string get_FM_LOCAL_RENAME_SINGLE() const;
  std::string get_FM_LOCAL_DELETE_SINGLE() const;
  std::string get_FM_LOCAL_DELETE_BATCH() const;
  std::string get_FM_LOCAL_DUPLICATE_SINGLE() const;
  std::string get_FM_LOCAL_DUPLICATE_BATCH() const;
  std::string get_FM_LOCAL_MOVE_SINGLE() const;
  std::string get_FM_LOCAL_MOVE_BATCH() const;
  // The file browser's left pane came into view.
  std::string get_FILE_BROWSER_LEFT_PANE_VIEWED() const;
  // The left pane: a tapped item, the pane's orientation at the tap, and turns of the file browser.
  std::string get_DOCUMENTS_LEFT_PANE_TAB_TAPPED() const;
  std::string get_SKELDER_DOT_COM_LEFT_PANE_TAB_TAPPED() const;
  std::string get_RECENTS_LEFT_PANE_TAB_TAPPED() const;
  std::string get_OUTBOX_LEFT_PANE_TAB_TAPPED() const;
  std::string get_IMAGE_TO_PDF_LEFT_PANE_TAB_TAPPED() const;
  std::string get_MY_ACCOUNTS_LEFT_PANE_TAB_TAPPED() const;
  std::string get_HELP_LEFT_PANE_TAB_TAPPED() const;
  std::string get_LEFT_PANE_IN_PORTRAIT_TAPPED() const;
  std::string get_LEFT_PANE_IN_LANDSCAPE_TAPPED() const;
  std::string get_FILE_BROWSER_ORIENTATION_FROM_PORTRAIT_CHANGED() const;
  std::string get_FILE_BROWSER_ORIENTATION_FROM_LANDSCAPE_CHANGED() const;
  std::string get_SIGNATURE_VIEW_LOADED() const;
  // The create-PDF button and its coachmark on the preview of a file that is not a PDF.
  std::string get_MKFL_NONPDF_VIEW_BUTTON_TAPPED() const;
  std::string get_MKFL_NONPDF_VIEW_COACHMARK_TAPPED() const;
  // VoiceOver was running at launch, at a URL opened, in the foreground or at a status change.
  std::string get_VOICE_OVER_ON() const;

 private:
  const QorAnalytics& owner_;
};

class QorAnalytics {
 public:
  using Hit = std::map<std::string, std::string>;

  static QorAnalytics& shared();
  std::string prefixLabel() const { return "Mira: "; }
  const QorConst_Analytics& constants() const { return constants_; }

  // One hit whose page name is `event`.
  void track(const std::string& event);
  // The dictionary as one hit when its page name is an allowed event; otherwise nothing.
  void trackEventDataInDict(const Hit& data);
  // The device-information event.
  void trackDeviceInfo();
  // Brings the opt-in state in line with the preference; with nothing sent, there is nothing to do.
  void checkAndUpdateOptInState() {}

  // The page names tracked so far, oldest first, and the whole hits; emptied by clearTracked.
  std::vector<std::string> tracked() const;
  std::vector<Hit> hits() const;
  void clearTracked();

 private:
  QorAnalytics() : constants_(*this) {}
  void record(const Hit& hit);

  QorConst_Analytics constants_;
  mutable std::mutex lock_;
  std::vector<Hit> hits_;
};
