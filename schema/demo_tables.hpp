#pragma once
// The demo data, declared per table: how many rows, and how a row's columns are
// filled from the demo world. Columns a table plan leaves out take the value of
// their type's default (0 for numbers and bits, the empty text, NULL dates).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "schema/demo_world.hpp"

namespace tovrel::schema {

using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;

// One row under construction; columns are named as the DDL spells them.
class Row {
public:
    virtual ~Row() = default;
    void set(std::string_view column, std::int64_t v) { put(column, Cell{v}); }
    void set(std::string_view column, int v) { put(column, Cell{std::int64_t{v}}); }
    void set(std::string_view column, bool v) { put(column, Cell{std::int64_t{v ? 1 : 0}}); }
    void set(std::string_view column, double v) { put(column, Cell{v}); }
    void set(std::string_view column, std::string v) { put(column, Cell{std::move(v)}); }
    void set(std::string_view column, const char* v) { put(column, Cell{std::string(v)}); }
    void set(std::string_view column, std::string_view v) { put(column, Cell{std::string(v)}); }

protected:
    virtual void put(std::string_view column, Cell value) = 0;
};

using RowId = std::int64_t;
using World = const DemoWorld&;

struct TablePlan {
    std::string_view table;
    std::int64_t (*rows)(World);
    void (*fill)(Row&, RowId, Rng&, World);  // the key column is set by the caller to the row id
};

const std::vector<TablePlan>& demo_table_plans();

}  // namespace tovrel::schema
