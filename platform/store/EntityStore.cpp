/*
 * Maps records to rows of a SQLite file, keeping one live object per row and holding edits in
 * memory until a save. Opening checks the model's names and migrates the tables in one
 * transaction. Inserting, deleting and setting values only fill three pending lists; a fetch
 * combines these with the database's rows, and a save turns them into statements and clears them
 * once the commit succeeds. Records share the list of changed records with the store, which is how
 * a plain write to a record reaches the next save. They also point into the store's model, which
 * stays unchanged after opening.
 */
#include "platform/store/EntityStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "platform/foundation/ConsistencyFailure.h"

namespace mira::platform::store {

namespace {

// Names of tables and columns are the program's own; anything but a plain identifier is refused so
// that no name can change what a statement does.
bool PlainIdentifier(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Needs no escaping: the names given to it passed PlainIdentifier when the store was opened, and a
// quote mark cannot pass there. The quotes let a name that is also an SQL keyword, such as
// "order", serve as a table or column.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

const char* ColumnType(AttributeType t) {
  switch (t) {
    case AttributeType::Integer:
    case AttributeType::Boolean: return "INTEGER";
    case AttributeType::Real:
    case AttributeType::Date: return "REAL";
    case AttributeType::Text: return "TEXT";
    case AttributeType::Blob: return "BLOB";
  }
  return "BLOB";
}

// A prepared statement, finalized with its holder.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) { ok_ = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return st_; }
  // Parameters count from 1, while result columns count from 0. SQLITE_TRANSIENT makes SQLite copy
  // text and bytes at once, so the value may be a temporary, as it is in save().
  bool bind(int index, const FieldValue& v) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(st_, index);
    else if (auto* i = std::get_if<int64_t>(&v)) rc = sqlite3_bind_int64(st_, index, *i);
    else if (auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st_, index, *d);
    else if (auto* s = std::get_if<std::string>(&v)) rc = sqlite3_bind_text64(st_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (auto* b = std::get_if<std::vector<uint8_t>>(&v)) rc = sqlite3_bind_blob64(st_, index, b->data(), b->size(), SQLITE_TRANSIENT);
    return rc == SQLITE_OK;
  }
  FieldValue column(int i) const {
    switch (sqlite3_column_type(st_, i)) {
      case SQLITE_INTEGER: return int64_t(sqlite3_column_int64(st_, i));
      case SQLITE_FLOAT: return sqlite3_column_double(st_, i);
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return std::string(p ? p : "", size_t(sqlite3_column_bytes(st_, i)));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st_, i));
        const int n = sqlite3_column_bytes(st_, i);
        return p && n > 0 ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
      }
      default: return nullptr;
    }
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  bool ok_ = false;
};

void SetError(std::string* error, const std::string& what) {
  if (error) *error = what;
}

// Values are stored in the column's kind: integers for integer and boolean attributes, reals for
// real and date attributes.
FieldValue Coerce(AttributeType t, FieldValue v) {
  // Null passes through for each type. Otherwise only the two number kinds are exchanged: 2.9
  // given to an integer attribute becomes 2, cut toward zero, and 3 given to a date becomes 3.0.
  // Text or bytes given to a number attribute are left as they are.
  if (std::holds_alternative<std::nullptr_t>(v)) return v;
  switch (t) {
    case AttributeType::Integer:
    case AttributeType::Boolean:
      if (auto* d = std::get_if<double>(&v)) return int64_t(*d);
      break;
    case AttributeType::Real:
    case AttributeType::Date:
      if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
      break;
    default: break;
  }
  return v;
}

}  // namespace

const EntityDescription* Model::entity(const std::string& name) const {
  for (const auto& e : entities)
    if (e.name == name) return &e;
  return nullptr;
}

// ---- objects ----

FieldValue ManagedObject::value(const std::string& attribute) const {
  auto it = values_.find(attribute);
  return it == values_.end() ? FieldValue(nullptr) : it->second;
}

std::optional<std::string> ManagedObject::text(const std::string& attribute) const {
  FieldValue v = value(attribute);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

std::optional<int64_t> ManagedObject::integer(const std::string& attribute) const {
  FieldValue v = value(attribute);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return int64_t(*d);
  return std::nullopt;
}

std::optional<double> ManagedObject::real(const std::string& attribute) const {
  FieldValue v = value(attribute);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
  return std::nullopt;
}

void ManagedObject::setValue(const std::string& attribute, FieldValue v) {
  const Attribute* a = nullptr;
  for (const auto& at : description_->attributes)
    if (at.name == attribute) a = &at;
  if (!a) MIRA_CONSISTENCY_FAILURE();
  values_[attribute] = Coerce(a->type, std::move(v));
  // Only a saved record joins the changed list, and only on its first write since the last save or
  // rollback. A new one is already in the store's inserted list, whose INSERT writes all its
  // values. The list holds strong references, so the record's link back to it is weak; otherwise
  // the two would keep each other alive.
  if (rowid_ != 0 && !dirty_) {
    dirty_ = true;
    if (auto list = updated_.lock()) list->push_back(Ref<ManagedObject>(this));
  }
}

// ---- the store ----

std::unique_ptr<EntityStore> EntityStore::open(const std::string& path, Model model, std::string* error) {
  std::set<std::string> names;
  for (const auto& e : model.entities) {
    if (!PlainIdentifier(e.name) || !names.insert(e.name).second) {
      SetError(error, "malformed model: entity name");
      return nullptr;
    }
    std::set<std::string> attrs;
    for (const auto& a : e.attributes) {
      // The name rowid is refused because migrate() gives each table it makes a key column of that
      // name.
      if (!PlainIdentifier(a.name) || a.name == "rowid" || !attrs.insert(a.name).second) {
        SetError(error, "malformed model: attribute name");
        return nullptr;
      }
    }
  }
  if (model.version < 1) {
    SetError(error, "malformed model: version");
    return nullptr;
  }
  std::unique_ptr<EntityStore> s(new EntityStore());
  s->model_ = std::move(model);
  // SQLite can hand back a handle even when opening fails; the store keeps it so that the message
  // can be read and the destructor closes it. SQLITE_OPEN_NOFOLLOW refuses a path that is a
  // symbolic link.
  if (sqlite3_open_v2(path.c_str(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    SetError(error, s->db_ ? sqlite3_errmsg(s->db_) : "cannot open the store");
    return nullptr;
  }
  sqlite3_busy_timeout(s->db_, 2000);
  sqlite3_extended_result_codes(s->db_, 1);
  if (!s->migrate(error)) return nullptr;
  return s;
}

EntityStore::~EntityStore() {
  if (db_) sqlite3_close_v2(db_);
}

bool EntityStore::exec(const std::string& sql, std::string* error) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    SetError(error, msg ? msg : sqlite3_errmsg(db_));
    sqlite3_free(msg);
    return false;
  }
  return true;
}

// Brings the tables up to the model in one write transaction, so a failure on the way leaves the
// old tables and the old version together. Example: a file at version 1 and a model at version 2
// with one more attribute need one ALTER TABLE; old rows read null in the new column, and the
// version becomes 2.
bool EntityStore::migrate(std::string* error) {
  {
    Statement v(db_, "PRAGMA user_version");
    if (!v.ok() || sqlite3_step(v.get()) != SQLITE_ROW) {
      SetError(error, std::string("not a store: ") + sqlite3_errmsg(db_));
      return false;
    }
    openedVersion_ = sqlite3_column_int(v.get(), 0);
  }
  if (openedVersion_ > model_.version) {
    SetError(error, "the store was written by a newer version (" + std::to_string(openedVersion_) + ")");
    return false;
  }
  // IMMEDIATE takes the write lock at the start, so no other connection can change the tables
  // between looking at them and altering them.
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  auto fail = [&] {
    // The rollback gets no error pointer, so the message already set for the real cause survives.
    exec("ROLLBACK", nullptr);
    return false;
  };
  for (const auto& e : model_.entities) {
    std::set<std::string> have;
    {
      // A damaged file fails here, first; its error tells the caller so.
      Statement info(db_, "SELECT name FROM pragma_table_info(?)");
      if (!info.ok() || !info.bind(1, e.name)) {
        SetError(error, sqlite3_errmsg(db_));
        return fail();
      }
      int step;
      while ((step = sqlite3_step(info.get())) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0));
        if (n) have.insert(n);
      }
      if (step != SQLITE_DONE) {
        SetError(error, sqlite3_errmsg(db_));
        return fail();
      }
    }
    // Tables made here declare rowid, so even an entity without attributes lists one column; an
    // empty set means that the table does not exist.
    if (have.empty()) {
      // A new table is made with all its columns at once: the schema it records is the one a table
      // made bare and given its columns one by one records, without a schema reload per column.
      std::string sql = "CREATE TABLE IF NOT EXISTS " + Quoted(e.name) + " (rowid INTEGER PRIMARY KEY AUTOINCREMENT";
      for (const auto& a : e.attributes) sql += ", " + Quoted(a.name) + " " + ColumnType(a.type);
      if (!exec(sql + ")", error)) return fail();
      continue;
    }
    for (const auto& a : e.attributes) {
      if (have.count(a.name)) continue;
      if (!exec("ALTER TABLE " + Quoted(e.name) + " ADD COLUMN " + Quoted(a.name) + " " + ColumnType(a.type), error)) return fail();
    }
  }
  if (openedVersion_ != model_.version && !exec("PRAGMA user_version = " + std::to_string(model_.version), error)) return fail();
  return exec("COMMIT", error) || fail();
}

Ref<ManagedObject> EntityStore::insertNewObject(const std::string& entity) {
  const EntityDescription* e = model_.entity(entity);
  if (!e) MIRA_CONSISTENCY_FAILURE();
  auto o = make<ManagedObject>(entity, e);
  o->updated_ = updated_;
  inserted_.push_back(o);
  return o;
}

void EntityStore::deleteObject(ManagedObject* object) {
  if (!object || object->deleted_) return;
  object->deleted_ = true;
  auto it = std::find_if(inserted_.begin(), inserted_.end(), [&](const Ref<ManagedObject>& r) { return r.get() == object; });
  if (it != inserted_.end()) {
    inserted_.erase(it);
    return;
  }
  // Keeps the record alive until save() has used its row id. If it was also changed, it stays in
  // the changed list, where its flag makes save() pass over it.
  deleted_.push_back(Ref<ManagedObject>(object));
}

bool EntityStore::hasChanges() const {
  if (!inserted_.empty() || !deleted_.empty()) return true;
  return std::any_of(updated_->begin(), updated_->end(), [](const Ref<ManagedObject>& o) { return o->dirty_ && !o->deleted_; });
}

Ref<ManagedObject> EntityStore::objectFor(const EntityDescription& e, int64_t rowid) {
  auto key = std::make_pair(e.name, rowid);
  if (auto it = registered_.find(key); it != registered_.end()) {
    // lock() gives nothing once the last holder has let the object go; a new object then takes
    // over the entry. Its values are empty until fetch() fills them.
    if (Ref<ManagedObject> o = it->second.lock()) return o;
  }
  auto o = make<ManagedObject>(e.name, &e);
  o->rowid_ = rowid;
  o->updated_ = updated_;
  registered_[key] = Weak<ManagedObject>(o);
  return o;
}

std::optional<std::vector<Ref<ManagedObject>>> EntityStore::fetch(const FetchRequest& r, std::string* error) {
  const EntityDescription* e = model_.entity(r.entity);
  if (!e) {
    SetError(error, "unknown entity");
    return std::nullopt;
  }
  auto known = [&](const std::string& name) {
    return std::any_of(e->attributes.begin(), e->attributes.end(), [&](const Attribute& a) { return a.name == name; });
  };
  std::string sql = "SELECT rowid";
  for (const auto& a : e->attributes) sql += ", " + Quoted(a.name);
  sql += " FROM " + Quoted(e->name);
  std::vector<FieldValue> params;
  for (size_t i = 0; i < r.conditions.size(); ++i) {
    const Condition& c = r.conditions[i];
    if (!known(c.attribute)) {
      SetError(error, "unknown attribute");
      return std::nullopt;
    }
    sql += i == 0 ? " WHERE " : " AND ";
    // Null needs its own SQL, since "= NULL" is true for no row. For other values IS NOT replaces
    // the plain inequality operator, so that a row whose column is null counts as not equal.
    if (std::holds_alternative<std::nullptr_t>(c.value)) {
      sql += Quoted(c.attribute) + (c.op == Condition::Op::Equal ? " IS NULL" : " IS NOT NULL");
    } else {
      sql += Quoted(c.attribute) + (c.op == Condition::Op::Equal ? " = ?" : " IS NOT ?");
      params.push_back(c.value);
    }
  }
  if (!r.sortAttribute.empty()) {
    if (!known(r.sortAttribute)) {
      SetError(error, "unknown attribute");
      return std::nullopt;
    }
    sql += " ORDER BY " + Quoted(r.sortAttribute) + (r.ascending ? " ASC" : " DESC") + ", rowid";
  } else {
    // Row ids come from AUTOINCREMENT and only grow, so their order is the order in which rows
    // were inserted.
    sql += " ORDER BY rowid";
  }
  Statement st(db_, sql);
  if (!st.ok()) {
    SetError(error, sqlite3_errmsg(db_));
    return std::nullopt;
  }
  for (size_t i = 0; i < params.size(); ++i) st.bind(int(i) + 1, params[i]);
  auto typeOf = [&](const std::string& name) {
    for (const auto& a : e->attributes)
      if (a.name == name) return a.type;
    return AttributeType::Text;
  };
  // Pending values are matched here, as the database would match them.
  auto matches = [&](const ManagedObject& o) {
    for (const Condition& c : r.conditions) {
      // Variant equality compares the kind first, so the condition is converted as setValue()
      // converts its values: 3.0 asked of an integer attribute becomes 3 and equals a stored 3.
      const bool equal = o.value(c.attribute) == Coerce(typeOf(c.attribute), c.value);
      if (c.op == Condition::Op::Equal ? !equal : equal) return false;
    }
    return true;
  };
  std::vector<Ref<ManagedObject>> out;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    Ref<ManagedObject> o = objectFor(*e, sqlite3_column_int64(st.get(), 0));
    if (o->deleted_) continue;
    // A record without unsaved changes is refreshed from the row, also for others who hold it; one
    // with changes keeps them and is tested with its new values.
    if (!o->dirty_) {
      for (size_t i = 0; i < e->attributes.size(); ++i) o->values_[e->attributes[i].name] = st.column(int(i) + 1);
    } else if (!matches(*o)) {
      continue;
    }
    out.push_back(o);
  }
  if (rc != SQLITE_DONE) {
    SetError(error, sqlite3_errmsg(db_));
    return std::nullopt;
  }
  // Records inserted since the last save are found too, as they will be once saved.
  bool pending = false;
  for (const auto& o : inserted_) {
    if (o->entity_ == e->name && matches(*o)) {
      out.push_back(o);
      pending = true;
    }
  }
  // Changed or new records may stand elsewhere in the order than the database put them.
  if (!r.sortAttribute.empty() && (pending || !updated_->empty())) {
    // The database's order: nothing, then numbers, then text, then bytes.
    auto rank = [](const FieldValue& v) {
      if (std::holds_alternative<std::nullptr_t>(v)) return 0;
      if (std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v)) return 1;
      return std::holds_alternative<std::string>(v) ? 2 : 3;
    };
    auto number = [](const FieldValue& v) {
      if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
      if (auto* d = std::get_if<double>(&v)) return *d;
      return 0.0;
    };
    auto less = [&](const Ref<ManagedObject>& a, const Ref<ManagedObject>& b) {
      const FieldValue va = a->value(r.sortAttribute), vb = b->value(r.sortAttribute);
      const int ra = rank(va), rb = rank(vb);
      if (ra != rb) return ra < rb;
      if (ra == 1) return number(va) < number(vb);
      // Strings compare byte by byte, as SQLite's default collation does.
      if (ra == 2) return std::get<std::string>(va) < std::get<std::string>(vb);
      if (ra == 3) return std::get<std::vector<uint8_t>>(va) < std::get<std::vector<uint8_t>>(vb);
      return false;
    };
    // Descending swaps the arguments instead of reversing the result, so the stable sort keeps
    // saved records with equal keys in row id order, as the query's second sort key does, with new
    // ones after them.
    if (r.ascending) std::stable_sort(out.begin(), out.end(), less);
    else std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return less(b, a); });
  }
  // Applied here and not in the SQL, because pending changes alter the list: with limit 2, rows 1
  // to 3 and row 1 awaiting deletion, a limit in the SQL would yield row 2 alone, while this
  // yields rows 2 and 3.
  if (r.limit && out.size() > r.limit) out.resize(r.limit);
  return out;
}

bool EntityStore::save(std::string* error) {
  if (!hasChanges()) return true;
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  size_t statements = 0;
  auto step = [&](Statement& st) {
    const bool ok = sqlite3_step(st.get()) == SQLITE_DONE;
    if (!ok) SetError(error, sqlite3_errmsg(db_));
    if (ok && afterSaveStatement) afterSaveStatement(++statements);
    return ok;
  };
  // Row ids are kept aside until the commit succeeds. Were they put on the objects earlier, a
  // failed save would leave records that look saved but have no row.
  std::vector<std::pair<ManagedObject*, int64_t>> newRows;
  bool ok = true;
  for (const auto& o : deleted_) {
    if (!ok) break;
    Statement st(db_, "DELETE FROM " + Quoted(o->entity_) + " WHERE rowid = ?");
    ok = st.ok() && st.bind(1, o->rowid_) && step(st);
  }
  for (const auto& o : inserted_) {
    if (!ok) break;
    const EntityDescription& e = *o->description_;
    std::string cols, marks;
    for (const auto& a : e.attributes) {
      cols += (cols.empty() ? "" : ", ") + Quoted(a.name);
      marks += marks.empty() ? "?" : ", ?";
    }
    Statement st(db_, e.attributes.empty() ? "INSERT INTO " + Quoted(e.name) + " DEFAULT VALUES"
                                           : "INSERT INTO " + Quoted(e.name) + " (" + cols + ") VALUES (" + marks + ")");
    ok = st.ok();
    for (size_t i = 0; ok && i < e.attributes.size(); ++i) ok = st.bind(int(i) + 1, o->value(e.attributes[i].name));
    ok = ok && step(st);
    if (ok) newRows.emplace_back(o.get(), sqlite3_last_insert_rowid(db_));
  }
  for (const auto& o : *updated_) {
    if (!ok) break;
    if (!o->dirty_ || o->deleted_) continue;
    const EntityDescription& e = *o->description_;
    if (e.attributes.empty()) continue;
    std::string sets;
    // Each attribute is written, not just the changed ones, and the row id's parameter follows
    // them: with 3 attributes it is number 4.
    for (const auto& a : e.attributes) sets += (sets.empty() ? "" : ", ") + Quoted(a.name) + " = ?";
    Statement st(db_, "UPDATE " + Quoted(e.name) + " SET " + sets + " WHERE rowid = ?");
    ok = st.ok();
    for (size_t i = 0; ok && i < e.attributes.size(); ++i) ok = st.bind(int(i) + 1, o->value(e.attributes[i].name));
    ok = ok && st.bind(int(e.attributes.size()) + 1, o->rowid_) && step(st);
  }
  if (!ok || !exec("COMMIT", error)) {
    // Reads the commit's message before ROLLBACK can replace it. The pending lists are untouched,
    // so save() can be tried again.
    if (ok) SetError(error, sqlite3_errmsg(db_));
    exec("ROLLBACK", nullptr);
    return false;
  }
  for (auto& [o, rowid] : newRows) {
    o->rowid_ = rowid;
    // Registering the object makes a later fetch of this row return the same object the caller
    // already holds.
    registered_[{o->entity_, rowid}] = Weak<ManagedObject>(o);
  }
  for (const auto& o : *updated_) o->dirty_ = false;
  for (const auto& o : deleted_) registered_.erase({o->entity_, o->rowid_});
  inserted_.clear();
  deleted_.clear();
  updated_->clear();
  return true;
}

// Works on memory alone, since pending changes reach the file only in save(). A record never saved
// ends up marked deleted, while one awaiting deletion becomes an ordinary record again.
void EntityStore::rollback() {
  for (const auto& o : inserted_) o->deleted_ = true;
  for (const auto& o : deleted_) o->deleted_ = false;
  inserted_.clear();
  deleted_.clear();
  // Changed records are read again at their next fetch.
  for (const auto& o : *updated_) o->dirty_ = false;
  updated_->clear();
}

}  // namespace mira::platform::store
