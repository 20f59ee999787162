#pragma once
// The embedded demo database: every table of tovrel_schema.sql filled with
// deterministic demo data of the chosen size.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "schema/demo_world.hpp"

namespace tovrel::schema {

std::optional<DemoSize> parse_demo_size(std::string_view name);  // "small", "medium", "large"
std::string_view demo_size_name(DemoSize size);

struct DemoBuildReport {
    std::int64_t tables = 0;
    std::int64_t rows = 0;
};

// Builds the demo database at `file`, which must not exist yet. The file appears
// only once complete (it is built beside it and renamed), so a build that fails
// or is interrupted never leaves a half-filled database behind.
DemoBuildReport build_demo_database(const std::filesystem::path& file, DemoSize size);

// What the host calls at first start: builds the demo database at `file` when
// none exists there. Returns true when it built one.
bool ensure_demo_database(const std::filesystem::path& file, DemoSize size = DemoSize::medium);

}  // namespace tovrel::schema
