// Form scripts' fields by name, and the document-level script run when a form document opens.
// Making a field object waits for the document thread, so one object per fully qualified name is
// kept for as long as the document's forms handler lives. Each form document has its own map: the
// maps of two open form documents never mix, and ending one document's map leaves the other's
// alone. UI (script) thread only.
#pragma once

#include <memory>

#include "zq/Handles.h"

class QorField;
class QorWidgetHandler;
namespace talvoreader {
class QorDocument;
}

class QorJSFieldServices {
 public:
  // Starts the handler's document's map empty, with the handler making the fields not yet in it.
  static void init(QorWidgetHandler* handler);
  // Empties and ends the map of the handler's document, releasing every field object in it; does
  // nothing when another handler has started that document's map since.
  static void shutdown(QorWidgetHandler* handler);

  // The field object of a fully qualified name in the handler's document: the one registered,
  // else one made for it (then registered); null for a null name and a name with no field (asked
  // again next time). A name with fields beneath it and no widget gives a QorHierarchyField.
  static std::shared_ptr<QorField> getField(QorWidgetHandler* handler, const zq::String& name);
  // Stores the field under the name, replacing an earlier entry; nothing when either is null.
  static void registerField(QorWidgetHandler* handler, std::shared_ptr<QorField> field, const zq::String& name);

  // The document's document-level scripts, read on the document thread while the caller waits; the
  // empty string when it has none or is closed.
  static vqt::String getDocOpenScript(talvoreader::QorDocument* document);
  // Runs them as the document-open event in the document's script context (nothing without one).
  static void runDocumentOpenScript(talvoreader::QorDocument* document);
};
