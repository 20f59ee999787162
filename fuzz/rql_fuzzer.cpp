// Parses and compiles any text. Beyond crashes, hangs and sanitizer reports it
// stops on SQL whose shape a value could have changed: an open literal, or a
// statement separator or comment outside the literals.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"
#include "rql/sql_shape.hpp"

namespace {

using namespace tovrel::rql;

const TMVCFieldMaps mapping{
    {"id", "IdCatMP", ""},
    {"banco", "Banco", ""},
    {"nomebanco", "NomeBanco", ""},
    {"ativa", "Ativa", ""},
    {"lktexto", "LK_Texto", ""},
    {"a", "A", ""},
    {"x", "X", ""},
    {"dataentrega", "Data Entrega", ""},
    {"codigo", "Codigo", "code"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the options, the rest is the text.
    const std::uint8_t options = data[0];
    const bool artificial_limit = options & 1;
    const bool filter_only = options & 2;
    const std::int32_t max = (options & 4) ? -1 : static_cast<std::int32_t>(options >> 3) * 100;
    const std::string_view rql(reinterpret_cast<const char*>(data + 1), size - 1);

    static const TRQLMSSQLCompiler compiler(mapping);
    TRQL2SQL parser;
    std::string sql;
    try {
        parser.Execute(rql, sql, compiler, artificial_limit, filter_only, max);
    } catch (const tovrel::rql::Exception&) {
        return 0;  // ERQLException, or EConvertError for a limit beyond 64 bits
    }
    const auto shape = tovrel::rql::testing::sql_shape(sql);
    if (!shape || !tovrel::rql::testing::skeleton_is_inert(shape->skeleton)) std::abort();
    return 0;
}
