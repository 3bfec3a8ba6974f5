// Which edits a document's digital signatures still allow: the certification signature's DocMDP
// permissions and the /Lock dictionaries of signature fields, condensed into a table of allowed
// operations (rows: document, annotations, form fields; columns: the seven operation kinds).
#pragma once

#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <optional>

namespace velloria::pdf::permissions {

class PermissionHandler {
 public:
  static constexpr int kRows = 3;
  static constexpr int kColumns = 7;
  using Table = uint8_t[kRows][kColumns];

  explicit PermissionHandler(store::Dictionary catalog) : catalog_(std::move(catalog)) {}
  virtual ~PermissionHandler() = default;

  // 1 allowed, 0 not; 2 when the row is above 2, 3 when the column is above 6. The table is built
  // on first use; a malformed signature entry met while building it is kVellorRuntimeCorruptDataErr,
  // and the table keeps the restrictions applied before it.
  virtual int GetPermission(int row, int column);
  virtual int GetSignaturePermission(int row, int column);

 private:
  struct LazyTable {
    bool built = false;
    Table bytes;
  };
  int Lookup(LazyTable& table, int row, int column);
  void Build(Table& table);
  // Smallest /Lock /P above 0 under `fields` (0 when none), stopping at 1.
  int32_t WalkFields(const store::Array& kids, const store::Optional<store::Name>& inherited, int depth);

  store::Dictionary catalog_;
  LazyTable permission_;
  LazyTable signature_;
  uint32_t visits_ = 0;
};

// Clears the bytes a restriction level takes away (1 no changes, 2 form filling and signing,
// 3 also annotations; other levels nothing).
void ApplyRestrictionLevel(PermissionHandler::Table& table, int32_t level);

}  // namespace velloria::pdf::permissions
