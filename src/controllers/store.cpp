/*
 * Thin calls through which controllers load, change and serialize active records, each handing on
 * to the record class, its helper or the entity JSON functions. Nothing is kept here between
 * calls: the transaction functions look up the current connection each time, so a start and its
 * commit or rollback must run while the same connection is current.
 */
#include "controllers/store.hpp"

#include "model/entity_json.hpp"
#include "persistence/queries.hpp"
#include "platform/data/connection.hpp"

namespace tovrel::controllers::store {

namespace {
using Helper = persistence::TMVCActiveRecordHelper;

// About what one entity's JSON takes, so that the answer is written into one allocation
// instead of growing by doubling.
std::size_t json_size_hint(const TMVCActiveRecord& entity) { return 64 + entity.size() * 24; }
}  // namespace

std::unique_ptr<TMVCActiveRecord> get_by_pk(const EntityClass& cls, std::int64_t id) {
    return Helper::GetByPK(cls, id, true);
}

EntityList all(const EntityClass& cls) { return Helper::All(cls).release(); }

EntityList select_rql(const EntityClass& cls, std::string_view rql, int max_record_count) {
    return Helper::SelectRQL(cls, rql, max_record_count).release();
}

// The values travel beside the statement's text, not inside it.
EntityList select(const EntityClass& cls, const SqlStatement& statement) {
    return Helper::Select(cls, statement.text(), statement.values()).release();
}

void insert(TMVCActiveRecord& entity) { entity.Insert(); }
void update(TMVCActiveRecord& entity, std::int64_t id) {
    entity.LoadNullsByPK(id);  // no row: the update answers it
    entity.Update(true);
}
void remove(TMVCActiveRecord& entity) { entity.Delete(true); }

void start_transaction() { TMVCActiveRecord::CurrentConnection().StartTransaction(); }
void commit() { TMVCActiveRecord::CurrentConnection().Commit(); }
void rollback() { TMVCActiveRecord::CurrentConnection().Rollback(); }

std::unique_ptr<TMVCActiveRecord> read_entity(const EntityClass& cls, std::string_view json) {
    auto entity = cls.create();
    model::read_json(json, *entity);
    return entity;
}

// The lambda owns the entity and lends it to `each` by reference, so the callback must not keep
// that reference after it returns.
void read_entities(const EntityClass& cls, std::string_view json, const std::function<void(TMVCActiveRecord&)>& each) {
    model::read_json_items(json, cls, [&](std::unique_ptr<TMVCActiveRecord> entity) { each(*entity); });
}

std::string entity_json(const TMVCActiveRecord& entity) { return model::to_json(entity); }

std::string data_json(const TMVCActiveRecord& entity) {
    std::string out;
    // 16 covers the 8 characters of the opening and the closing brace: an entity of size 10
    // reserves 16 + 64 + 240 = 320. It is a hint only; a longer text still grows.
    out.reserve(16 + json_size_hint(entity));
    out = "{\"data\":";
    model::append_json(out, entity);
    out += '}';
    return out;
}

std::string data_json(const EntityList& rows) {
    std::string out;
    // The first row stands for all, plus one for its comma: 3 rows of size 10 reserve 16 + 3 * 305
    // = 931. An empty list has no front() to measure.
    out.reserve(16 + (rows.empty() ? 0 : rows.size() * (json_size_hint(*rows.front()) + 1)));
    out = "{\"data\":";
    model::append_json_array(out, rows);
    out += '}';
    return out;
}

}  // namespace tovrel::controllers::store
