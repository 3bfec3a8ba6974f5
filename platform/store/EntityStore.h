// The entity store: records of the program's entities kept in one SQLite file, a table per entity
// and a column per attribute, with the object-graph calls the document library uses: insert,
// delete, fetch by attribute equality with a sort, and save, which writes every pending change in
// one transaction (a save that fails or is cut short leaves the file as the last save left it).
//
// The model carries a version. Opening a file of an older version adds the tables and columns the
// newer model has (the lightweight migration) and keeps every row; a file of a newer version than
// the model is refused. Table and column names come only from the model, which the program writes,
// and must be plain identifiers; every value travels as a bound parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Object.h"

struct sqlite3;

namespace mira::platform::store {

enum class AttributeType : uint8_t { Integer, Real, Text, Blob, Date, Boolean };

// nullptr_t is the absent value (nil).
using FieldValue = std::variant<std::nullptr_t, int64_t, double, std::string, std::vector<uint8_t>>;

struct Attribute {
  std::string name;
  AttributeType type = AttributeType::Text;
};

struct EntityDescription {
  std::string name;
  std::vector<Attribute> attributes;
};

struct Model {
  int version = 1;
  std::vector<EntityDescription> entities;
  const EntityDescription* entity(const std::string& name) const;
};

class EntityStore;

// One record. Values are read and written by attribute name; a write marks the object changed
// until the next save.
class ManagedObject : public Object {
 public:
  const std::string& entityName() const { return entity_; }
  // The row id once saved (0 before the first save).
  int64_t objectID() const { return rowid_; }
  FieldValue value(const std::string& attribute) const;
  std::optional<std::string> text(const std::string& attribute) const;
  std::optional<int64_t> integer(const std::string& attribute) const;
  std::optional<double> real(const std::string& attribute) const;
  // An attribute the entity does not have is a consistency stop (a programming error).
  void setValue(const std::string& attribute, FieldValue value);
  bool isDeleted() const { return deleted_; }
  bool isInserted() const { return rowid_ == 0 && !deleted_; }

  ManagedObject(std::string entity, const EntityDescription* description) : entity_(std::move(entity)), description_(description) {}

 private:
  friend class EntityStore;
  std::string entity_;
  const EntityDescription* description_;
  std::map<std::string, FieldValue> values_;
  // The store's list of changed records: a changed record stays alive until it is saved.
  std::weak_ptr<std::vector<Ref<ManagedObject>>> updated_;
  int64_t rowid_ = 0;
  bool dirty_ = false, deleted_ = false;
};

struct Condition {
  enum class Op : uint8_t { Equal, NotEqual };
  std::string attribute;
  Op op = Op::Equal;
  FieldValue value;  // nullptr: IS NULL / IS NOT NULL
};

struct FetchRequest {
  std::string entity;
  std::vector<Condition> conditions;  // all must hold; none: every record
  std::string sortAttribute;          // empty: insertion order
  bool ascending = true;
  size_t limit = 0;                   // 0: no limit
};

class EntityStore {
 public:
  // Opens or creates the store at `path` for `model`; nullptr with `error` set when the file cannot
  // be opened, is not a store, has a newer version than the model or the model is malformed.
  static std::unique_ptr<EntityStore> open(const std::string& path, Model model, std::string* error = nullptr);
  ~EntityStore();
  EntityStore(const EntityStore&) = delete;
  EntityStore& operator=(const EntityStore&) = delete;

  const Model& model() const { return model_; }
  // The version the file was at when opened (0 for a new file).
  int openedVersion() const { return openedVersion_; }

  // A new record, written at the next save.
  Ref<ManagedObject> insertNewObject(const std::string& entity);
  // Marks a record for deletion at the next save (a record never saved is just dropped).
  void deleteObject(ManagedObject* object);
  // Records matching the request, pending changes included (records inserted or changed since the
  // last save are matched and sorted with their new values; deleted ones are left out). nullopt on
  // a request naming an unknown entity or attribute.
  std::optional<std::vector<Ref<ManagedObject>>> fetch(const FetchRequest& request, std::string* error = nullptr);
  bool hasChanges() const;
  // Writes every pending change in one transaction; on failure nothing is written, the changes
  // stay pending and `error` says why.
  bool save(std::string* error = nullptr);
  // Forgets the pending changes.
  void rollback();

  // For tests of interrupted saves: called after each statement a save runs.
  std::function<void(size_t statement)> afterSaveStatement;

 private:
  EntityStore() = default;
  bool migrate(std::string* error);
  bool exec(const std::string& sql, std::string* error);
  Ref<ManagedObject> objectFor(const EntityDescription& e, int64_t rowid);

  sqlite3* db_ = nullptr;
  Model model_;
  int openedVersion_ = 0;
  std::vector<Ref<ManagedObject>> inserted_;
  std::vector<Ref<ManagedObject>> deleted_;
  std::shared_ptr<std::vector<Ref<ManagedObject>>> updated_ = std::make_shared<std::vector<Ref<ManagedObject>>>();
  // Records fetched so far, one object per row (weakly: an object no one holds is fetched again).
  std::map<std::pair<std::string, int64_t>, Weak<ManagedObject>> registered_;
};

}  // namespace mira::platform::store
