/*
 * Turns a resource's entry and row class into a controller declaration whose handlers read and
 * write rows through the store functions. standard_controller adds a handler for each action bit
 * set in the entry, and listed_controller builds on it with lists driven by a ListProfile. At
 * request time a write handler reads the body into an entity, passes it to the store and wraps the
 * outcome in an Answer. The single-row handlers catch nothing, so failures travel on to their
 * caller; bulk creation opens its own transaction because it writes many rows.
 */
#include "controllers/standard_actions.hpp"

#include <algorithm>
#include <stdexcept>

#include "controllers/answered_failure.hpp"
#include "controllers/data_module.hpp"
#include "controllers/store.hpp"

namespace tovrel::controllers {

namespace {

using persistence::TMVCActiveRecord;

// The list cap of the standard list with an RQL filter.
constexpr int rql_max_record_count = 1000;

// The position found here also indexes entity.value(), so members and values must share one order.
// A class without a member flagged foPrimaryKey ends in logic_error.
std::size_t key_member(const EntityClass& cls) {
    const auto& members = cls.members();
    const auto it = std::find_if(members.begin(), members.end(), [](const persistence::Member& m) {
        return (m.options & persistence::foPrimaryKey) != 0;
    });
    if (it == members.end()) throw std::logic_error(cls.class_name() + " has no key property");
    return static_cast<std::size_t>(it - members.begin());
}

std::string key_text(const TMVCActiveRecord& entity) {
    const auto& key = std::get<NullableInt32>(entity.value(key_member(entity.entity_class())));
    return key.has_value ? std::to_string(key.value) : std::string();
}

Answer ok_json(std::string json) { return Answer{200, std::move(json), {}}; }

Answer list(RowClass row, std::string_view fixed_statement, const ActionRequest& request) {
    const EntityClass& cls = row();
    // A filter takes precedence over the fixed statement, and this is the one path that passes the
    // record cap.
    if (!request.rql.empty())
        return ok_json(store::data_json(store::select_rql(cls, request.rql, rql_max_record_count)));
    if (!fixed_statement.empty()) {
        SqlStatement sql;
        sql << fixed_statement;
        return ok_json(store::data_json(store::select(cls, sql)));
    }
    return ok_json(store::data_json(store::all(cls)));
}

Answer by_key(RowClass row, const ActionRequest& request) {
    return ok_json(store::data_json(*store::get_by_pk(row(), request.id)));
}

Answer update(RowClass row, const ActionRequest& request) {
    const EntityClass& cls = row();
    auto entity = store::read_entity(cls, request.body);
    // A PUT on /7 whose body says key 9 therefore writes row 7, and the answer shows 7 unless the
    // store changes it.
    entity->value(key_member(cls)) = NullableInt32(request.id);  // whatever key the body held
    store::update(*entity, request.id);
    return ok_json(store::entity_json(*entity));
}

Answer remove(RowClass row, const ActionRequest& request) {
    auto entity = store::get_by_pk(row(), request.id);
    store::remove(*entity);
    return Answer{204, {}, {}};
}

Answer create(RowClass row, const ActionRequest& request) {
    auto entity = store::read_entity(row(), request.body);
    store::insert(*entity);
    // Rendered from the same object after the insert, so whatever the insert stored in the entity
    // appears in the answer.
    return ok_json(store::entity_json(*entity));
}

// Create of the located variant: 201, no body, "location" naming the new row.
Answer located_create(RowClass row, std::string_view mount, const ActionRequest& request) {
    auto entity = store::read_entity(row(), request.body);
    store::insert(*entity);
    // The key is read after the insert: mount /api/bancos and key 12 give /api/bancos/12, while a
    // key without a value would leave the text ending at the slash.
    return Answer{201, {}, {{"location", std::string(mount) + "/" + key_text(*entity)}}};
}

// All of the batch or none of it; a failure is the client's to know. The body is read
// one item at a time, twice: the first reading finds every fault of the body before
// anything is written or locked, the second inserts each item as it is read. So a body
// costs the memory of one item, not of all of them at once.
Answer bulk_create(RowClass row, const ActionRequest& request) {
    const EntityClass& cls = row();
    store::read_entities(cls, request.body, [](TMVCActiveRecord&) {});
    store::start_transaction();
    try {
        store::read_entities(cls, request.body, [](TMVCActiveRecord& entity) { store::insert(entity); });
        // Commit stands inside the try, so a failing commit also leads to the rollback.
        store::commit();
    } catch (...) {
        try {
            store::rollback();
        } catch (...) {
            log_failed_rollback("a bulk create");  // the insert's failure is the one answered
        }
        // The inner handler has finished by now, so the bare throw passes on the original failure
        // even if the rollback failed too.
        throw;
    }
    return Answer{201, {}, {}};
}

}  // namespace

ControllerDecl standard_controller(const ResourceEntry& entry, RowClass row, std::string_view fixed_list_statement) {
    const std::string r(entry.resource);
    const std::string mount(entry.mount);
    ControllerDecl c = controller_of(entry.resource, entry.mount);
    // With no_bulk the mask is 63 & ~32 = 31, and 31 & 32 is 0, so the bulk action is not
    // declared.
    const auto has = [&](StandardAction a) { return (entry.standard & a) != 0; };
    using namespace web;
    // The handlers outlive this call and so capture by value. For fixed_list_statement that copies
    // just the view, so its characters must live as long as the controller.
    if (has(action_list))
        c.add(get_action("", "Get" + r, [row, fixed_list_statement](const ActionRequest& q) {
            return list(row, fixed_list_statement, q);
        }));
    if (has(action_by_key))
        c.add(action(
            httpGET, "/($ID)", "Get" + r + "ByID", [row](const ActionRequest& q) { return by_key(row, q); }, takes_id));
    // An update action named without "ByID" behaves as every other update.
    if (has(action_update))
        c.add(action(
            httpPUT, "/($ID)", "Update" + r + (entry.variant == Variant::update_named_without_by_id ? "" : "ByID"),
            [row](const ActionRequest& q) { return update(row, q); }, takes_id));
    if (has(action_delete))
        c.add(action(
            httpDELETE, "/deletar/($ID)", "Delete" + r, [row](const ActionRequest& q) { return remove(row, q); }, takes_id));
    if (has(action_create)) {
        if (entry.variant == Variant::located_create)
            c.add(post_action("", "Create" + r,
                              [row, mount](const ActionRequest& q) { return located_create(row, mount, q); }));
        else c.add(post_action("", "Create" + r, [row](const ActionRequest& q) { return create(row, q); }));
    }
    if (has(action_bulk))
        c.add(post_action("/_bulk", "BulkCreate" + r, [row](const ActionRequest& q) { return bulk_create(row, q); }));
    return c;
}

Answer fixed_list_answer(RowClass row, std::string_view fixed_statement, const ActionRequest& request) {
    return list(row, fixed_statement, request);
}

Answer list_answer(FailureAnswer on_failure, RowClass row, const ActionRequest& request,
                   const std::function<void(SqlStatement&)>& assemble_statement) {
    return ok_json(run_list(on_failure, request.route, [&](SqlStatement& sql) {
        assemble_statement(sql);
        return store::data_json(store::select(row(), sql));
    }));
}

ActionHandler command_action(const CommandDecl& decl, CommandSteps steps) {
    // The reference capture binds to the caller's object rather than to the parameter, so it stays
    // valid after the return while that object lives. The steps are owned by the handler.
    return [&decl, steps = std::move(steps)](const ActionRequest& request) {
        run_command(request.body, decl, main_data_module(), steps);
        return Answer{};
    };
}

Answer list_answer(const ListProfile& profile, const ActionRequest& request) {
    // With no key given the whole table is read and the profile's own statement is bypassed, which
    // is why the callback ignores its SqlStatement; on_failure still goes to run_list.
    if (profile.all_rows_without_key && !any_key_given(profile, request.query))
        return ok_json(run_list(profile.on_failure, request.route,
                                [&](SqlStatement&) { return store::data_json(store::all(profile.row())); }));
    return ok_json(run_list(profile, request.query, request.route, store::select,
                            [](const EntityList& rows) { return store::data_json(rows); }));
}

ActionHandler list_action(ListProfile profile) {
    // The handler owns the profile, so callers may pass a temporary.
    return [profile = std::move(profile)](const ActionRequest& request) { return list_answer(profile, request); };
}

ControllerDecl listed_controller(std::string_view resource, RowClass row, ListProfile list,
                                 std::optional<ListProfile> counter) {
    const std::string r(resource);
    ControllerDecl c = standard_controller(resource_entry(resource), row);
    // This adds a second Get action on the mount point if the entry already has action_list, so
    // the entry is expected to leave that bit out, as all_but_list does.
    c.add(get_action("", "Get" + r, list_action(std::move(list))));
    if (counter) c.add(get_action("/npages", "Get" + r + "NPages", list_action(std::move(*counter))));
    return c;
}

}  // namespace tovrel::controllers
