#pragma once
// The 65 resources of the API in registration order: name, mount point and the
// standard actions each declares. Everything else a controller has is declared in
// its own module.
#include <cstdint>
#include <span>
#include <string_view>

namespace tovrel::controllers {

// The six standard actions, in the order a controller declares them.
enum StandardAction : std::uint8_t {
    action_list = 1u << 0,    // GET ""              Get<R>
    action_by_key = 1u << 1,  // GET "/($ID)"        Get<R>ByID
    action_update = 1u << 2,  // PUT "/($ID)"        Update<R>ByID
    action_delete = 1u << 3,  // DELETE "/deletar/($ID)"  Delete<R>
    action_create = 1u << 4,  // POST ""             Create<R>
    action_bulk = 1u << 5,    // POST "/_bulk"       BulkCreate<R>
};
using StandardActions = std::uint8_t;
inline constexpr StandardActions all_six = action_list | action_by_key | action_update | action_delete | action_create |
                                           action_bulk;
inline constexpr StandardActions all_but_list = all_six & ~action_list;
inline constexpr StandardActions no_standard = 0;
inline constexpr StandardActions by_key_only = action_by_key;
inline constexpr StandardActions no_bulk = all_six & ~action_bulk;
inline constexpr StandardActions no_update_delete = all_six & ~(action_update | action_delete);
inline constexpr StandardActions no_list_create = all_six & ~(action_list | action_create);
inline constexpr StandardActions no_list_delete = all_six & ~(action_list | action_delete);

// The two shapes in which a few controllers differ from the standard six.
enum class Variant : std::uint8_t {
    none,
    located_create,              // create answers 201 with a "location" header and no body
    fixed_list,                  // the list without "rql" runs a fixed look-up statement
    update_named_without_by_id,  // the update action is named "Update<resource>": the log and route listings show it
};

struct ResourceEntry {
    std::string_view resource;  // as the controller's class name spells it: "Bancos"
    std::string_view mount;     // "/api/bancos"
    StandardActions standard;   // the standard actions this controller declares
    Variant variant = Variant::none;
};

// All controllers in registration order.
std::span<const ResourceEntry> resource_table();
// The entry of one resource by its name; aborts on a name not in the table.
const ResourceEntry& resource_entry(std::string_view resource);

}  // namespace tovrel::controllers
