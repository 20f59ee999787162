// Any bytes as an RQL string value, compiled and converted for the ODBC driver as a
// statement is. The value either comes back as the one literal of the statement, with
// the statement's quotes where the compiler put them after the round trip through
// UTF-16, or it is refused: by the parser, or by the backend for text that is not
// valid UTF-8. The same bytes after the request road (percent-decoding, which makes
// text valid) are never refused by the backend.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/backend.hpp"
#include "platform/text/utf8.hpp"
#include "platform/web/context.hpp"
#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"
#include "rql/sql_shape.hpp"
#include "support/text_payloads.hpp"

namespace {

using namespace tovrel;

void check(bool condition) {
    if (!condition) std::abort();
}

// The statement for eq(banco,<value>), or nothing when the parser refuses the value.
std::optional<std::string> compiled(std::string_view value) {
    static const rql::TRQLMSSQLCompiler compiler(rql::TMVCFieldMaps{{"banco", "Banco", ""}});
    rql::TRQL2SQL parser;
    std::string sql;
    try {
        parser.Execute("eq(banco," + testing::rql_string(value) + ")", sql, compiler, true, false, 1000);
    } catch (const rql::Exception&) { return std::nullopt; }
    return "SELECT Banco FROM Bancos" + sql;
}

// Converts the statement as the backend does; false when it was refused.
bool sent_whole(const std::string& sql, std::string_view value) {
    std::u16string wide;
    try {
        wide = data::odbc_statement_text(sql);
    } catch (const data::EDBEngineError&) {
        check(!text::is_valid_utf8(sql));
        return false;
    }
    const std::string back = text::utf16_to_utf8(wide);
    check(back == sql);
    const auto shape = rql::testing::sql_shape(back);
    check(shape && shape->literals.size() == 1 && shape->literals[0] == value);
    check(rql::testing::skeleton_is_inert(shape->skeleton));
    std::size_t quotes = 0;
    for (const char16_t unit : wide) quotes += unit == u'\'';
    std::size_t bytes = 0;
    for (const char c : sql) bytes += c == '\'';
    check(quotes == bytes);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    if (const auto sql = compiled(value)) sent_whole(*sql, value);
    const std::string through_request = web::url_decode(testing::percent_encoded(value), true);
    check(through_request == text::make_valid_utf8(value));
    if (const auto sql = compiled(through_request)) check(sent_whole(*sql, through_request));
    return 0;
}
