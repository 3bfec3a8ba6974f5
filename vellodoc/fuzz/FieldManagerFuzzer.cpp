// Fuzzed documents through the field manager: the walks both ways, counts and names, the
// required-field check, lookups by a fuzzed name and by key path (with a temporary appearance and
// the appearance read back), the hit test and the highlights of the first pages. The input's first byte sets the length of the name taken from its end.
#include "vellodoc/FieldKeys.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFProvider.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t nameLength = std::min<size_t>(data[0], size - 1);
  const std::string name(reinterpret_cast<const char*>(data + size - nameLength), nameLength);
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data + 1), size - 1 - nameLength}));
  void* context = vellodoc::createEngineContext();
  auto* manager = static_cast<vellodoc::PDFFieldManager*>(document->getFieldManager());
  if (manager) {
    zq::String type;
    for (int i = 0; i < 8; ++i) {
      const auto field = manager->nextField(type);
      if (i == 2 && field) manager->setCurrentField(field->getPageIndex(), field);
      (void)manager->hasNextField();
    }
    for (int i = 0; i < 8; ++i) {
      (void)manager->previousField(type);
      (void)manager->hasPreviousField();
    }
    const int count = manager->getNumberOfFields();
    for (int i = 0; i < count && i < 8; ++i) (void)manager->getNthFieldName(i);
    int page = -1;
    (void)manager->findRequiredFieldViolation(type, page);
    bool isWidget = false;
    if (const auto field = manager->getFieldByName(zq::String(name.data(), name.size()), &isWidget)) {
      std::vector<zq::String> names;
      manager->getFieldNames(field, zq::String("p"), names);
      (void)field->getFullyQualifiedName();
      // The name's bytes as a temporary appearance, set and reset.
      std::vector<uint8_t> content(name.begin(), name.end());
      if (field->setTemporaryAppearance(vellodoc::combineKeys({"AP", "N"}), content)) field->resetTemporaryAppearance();
      (void)field->getAppearance(content, true);
    }
    std::vector<std::shared_ptr<zqdoc::Field>> fields;
    manager->getFieldList(vqt::String("AcroForm/Fields"), fields, true);
    manager->setFieldHighlightColors(0xDDE4FF, 0xFFD3D9, -1, -1, 0xFF0000);
    const int32_t pages = std::min<int32_t>(static_cast<vellodoc::PDFDocument*>(document)->getIntPageCount(), 4);
    for (int32_t p = 0; p < pages; ++p) {
      try {
        (void)manager->hitTestField(p, 50, 50, 30, &type);
      } catch (...) {
      }
      (void)manager->overlayItems(p);
      const float rect[4] = {0, 0, 100, 100};
      (void)manager->overlayMeets(p, rect);
    }
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
