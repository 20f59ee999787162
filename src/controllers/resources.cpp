#include "controllers/resources.hpp"

#include <array>
#include <cstdlib>

#include "controllers/controller_list.hpp"

namespace tovrel::controllers {

namespace {

#define TOVREL_RESOURCE_ENTRY(resource, mount, actions, variant) \
    ResourceEntry{#resource, mount, actions, Variant::variant},
constexpr std::array table{TOVREL_CONTROLLERS(TOVREL_RESOURCE_ENTRY)};
#undef TOVREL_RESOURCE_ENTRY

}  // namespace

std::span<const ResourceEntry> resource_table() { return table; }

const ResourceEntry& resource_entry(std::string_view resource) {
    for (const auto& entry : table)
        if (entry.resource == resource) return entry;
    std::abort();  // a module names a resource the list lacks: a programming error
}

}  // namespace tovrel::controllers
