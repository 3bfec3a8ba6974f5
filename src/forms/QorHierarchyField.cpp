/*
 * Creates the objects that stand for group nodes of the field tree, and lists the fields beneath
 * one through the field manager on the document thread.
 */
#include "forms/QorHierarchyField.h"

#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"

using talvoreader::QorThreadManager;

std::shared_ptr<QorHierarchyField> QorHierarchyField::create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                             talvoreader::QorDocViewManager* docViewManager,
                                                             QorWidgetHandler* widgetHandler, zq::String name) {
  return createOwned<QorHierarchyField>(std::move(field), point, docViewManager, widgetHandler, std::move(name));
}

void QorHierarchyField::getArray(std::vector<zq::String>& names) const {
  QorWidgetHandler* handler = getWidgetHandler();
  zqdoc::FieldManager* fields = handler ? handler->getFieldManager() : nullptr;
  talvoreader::QorDocument* document = getQorDocument();
  // On each of these early exits the caller's list is left as it was, so an unchanged list can
  // also mean that nothing was asked.
  if (!fields || !document || document->getState() == talvoreader::kDocumentStateClosed || !mField) return;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] { fields->getFieldNames(mField, name_, names); });
}
