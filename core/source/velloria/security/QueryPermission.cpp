/*
 * Combines the signature tables with the security handler's permission word, and both must permit
 * an operation. The signature answer comes first, and anything but 1 is returned at once, so the
 * permission word can narrow what signatures allow but not widen it. The permission handler is
 * created on the first query and kept in the store, so later queries reuse its tables.
 */
#include "velloria/security/QueryPermission.h"

#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/PermissionHandler.h"
#include "velloria/security/SecurityHandler.h"

#include <memory>

namespace velloria::pdf::document {

namespace {

constexpr uint32_t kPrint = 0x4;
constexpr uint32_t kModify = 0x8;
constexpr uint32_t kCopy = 0x10;
constexpr uint32_t kAnnotate = 0x20;
constexpr uint32_t kFillIn = 0x100;
constexpr uint32_t kAssemble = 0x400;
constexpr uint32_t kPrintHighQuality = 0x800;

int Bit(uint32_t flags, uint32_t bit) { return (flags & bit) != 0 ? 1 : 0; }

// The catalog the signature permissions are read from. A damaged file whose catalog cannot be
// found (its pages recovered by scanning) has no signature that could restrict it: an empty
// dictionary stands in, and the permission word alone decides.
store::Dictionary CatalogForPermissions(store::Store& store) {
  try {
    return GetCatalog(store);
  } catch (const velloria::error& e) {
    // Only corrupt data leads to the empty dictionary; other errors, such as a limit being hit,
    // still reach the caller.
    if (e.code != kVellorRuntimeCorruptDataErr) throw;
  }
  static constexpr uint8_t kEmpty[] = {'<', '<', '>', '>'};
  return store::ParseStandaloneValue(kEmpty).AsDictionary();
}

}  // namespace

int QueryPermission(store::Store& store, int object, int operation, int mode) {
  if (!store.permission_handler())
    store.SetPermissionHandler(std::make_shared<permissions::PermissionHandler>(CatalogForPermissions(store)));
  permissions::PermissionHandler& handler = *store.permission_handler();
  const int signed_answer =
      mode == 1 ? handler.GetSignaturePermission(object, operation) : handler.GetPermission(object, operation);
  // This passes on 2 and 3 as well as 0, so a refusal or a bad index is answered even when the
  // store has no security handler.
  if (signed_answer != 1) return signed_answer;

  security::SecurityHandler* security = store.security_handler();
  if (!security) ThrowRuntimeError(kVellorRuntimeOperationErr);
  const uint32_t p = static_cast<uint32_t>(security->GetPermissions());
  const bool encrypted = !store.encrypt_filter().empty();
  // For an encrypted document the editing bits are dropped before any test. With /P -4 the word
  // 0xFFFFFFFC becomes 0xFFFFFAD4, which still holds the print, copy and high-quality print bits.
  const uint32_t e = encrypted ? p & ~(kModify | kAnnotate | kFillIn | kAssemble) : p;
  // As unsigned, a negative operation becomes a huge number, so the op <= 2 tests below cannot
  // accept it.
  const unsigned op = static_cast<unsigned>(operation);
  switch (object) {
    case 0:
      switch (op) {
        case 2: return Bit(e, kModify);
        case 3: return Bit(e, kCopy);
        case 4: return Bit(e, kPrintHighQuality);
        case 5: return Bit(e, kPrint);
        default: return 3;
      }
    case 1:
      return op <= 2 ? Bit(e, kAnnotate) : 3;
    case 2:
      // Editing form fields needs the annotate and modify bits together, while filling in needs
      // just one of fill-in or annotate. For an encrypted document both tests give 0.
      if (op <= 2) return !encrypted && (p & kAnnotate) && (p & kModify) ? 1 : 0;
      if (op == 6) return (e & (kFillIn | kAnnotate)) != 0 ? 1 : 0;
      return 3;
    default:
      return 3;
  }
}

}  // namespace velloria::pdf::document

namespace velloria::pdf::store {

int Store::CheckPermission(int object, int operation, int mode) {
  return document::QueryPermission(*this, object, operation, mode);
}

}  // namespace velloria::pdf::store
