#pragma once
// The list of every entity class of the model, for code that works over all of them
// (start-up checks, tests) without including every module.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "persistence/entity.hpp"

namespace tovrel::model {

enum class EntityKind : std::uint8_t {
    table_entity,    // maps one table, has exactly one identity key
    query_row,       // carries the result columns of a hand-written SELECT; only read
    page_count_row,  // the single int32 column "NPages"
};

struct ModelClass {
    const persistence::EntityClass& (*entity_class)();
    EntityKind kind;
    std::unique_ptr<persistence::TMVCActiveRecord> (*create)();  // a fresh entity of the class
};

// All 111 classes, module by module, each module's classes in declaration order.
std::span<const ModelClass> all_classes();
// The class named "Model.Bancos.TBancos", or nullptr.
const ModelClass* find_class(std::string_view qualified_name);

}  // namespace tovrel::model
