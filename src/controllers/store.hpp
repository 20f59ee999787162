#pragma once
// What the controllers use of the active-record layer and of the entity JSON form,
// on the request's own connection. Kept to one small header so that controller
// modules compile light.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controllers/hand_built_list.hpp"

namespace tovrel::controllers::store {

using persistence::TMVCActiveRecord;

// Loads by key with raising on: no row fails with "No data found" (404).
std::unique_ptr<TMVCActiveRecord> get_by_pk(const EntityClass& cls, std::int64_t id);
EntityList all(const EntityClass& cls);
EntityList select_rql(const EntityClass& cls, std::string_view rql, int max_record_count);
EntityList select(const EntityClass& cls, const SqlStatement& statement);
void insert(TMVCActiveRecord& entity);
// Updates the row with key `id` (raising on: no row updated answers 404). The entity is
// a request body's: the stored row's NULLs are marked on it first, so that a property the
// body left at what NULL reads as writes NULL back (TMVCActiveRecord::Update).
void update(TMVCActiveRecord& entity, std::int64_t id);
void remove(TMVCActiveRecord& entity);  // raising on

// Transactions on the request's current connection.
void start_transaction();
void commit();
void rollback();

// Entity JSON: one entity, a list of entities, and the "data" envelope.
std::unique_ptr<TMVCActiveRecord> read_entity(const EntityClass& cls, std::string_view json);
// A bulk body read one item at a time: `each` gets every entity in turn, and the entity
// is freed after it (model::read_json_items).
void read_entities(const EntityClass& cls, std::string_view json, const std::function<void(TMVCActiveRecord&)>& each);
std::string entity_json(const TMVCActiveRecord& entity);
std::string data_json(const TMVCActiveRecord& entity);
std::string data_json(const EntityList& rows);

}  // namespace tovrel::controllers::store
