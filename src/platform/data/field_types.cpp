/*
 * Turns field type numbers into their names and SQL Server type names into field types, each by a
 * lookup in a constant table. Nothing here changes after compilation, so calls need no order or
 * lock. Unmatched input gives the ftUnknown entry instead of an error.
 */
#include "platform/data/field_types.hpp"

#include "platform/text/ascii.hpp"

#include <array>
#include <string>

namespace tovrel::data {
namespace {

// Indexed by the enumerator's number, so the order must match TFieldType exactly: names[3] is
// "ftInteger". A new enumerator needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 52> names = {
    "ftUnknown",    "ftString",          "ftSmallint",      "ftInteger",     "ftWord",         "ftBoolean",
    "ftFloat",      "ftCurrency",        "ftBCD",           "ftDate",        "ftTime",         "ftDateTime",
    "ftBytes",      "ftVarBytes",        "ftAutoInc",       "ftBlob",        "ftMemo",         "ftGraphic",
    "ftFmtMemo",    "ftParadoxOle",      "ftDBaseOle",      "ftTypedBinary", "ftCursor",       "ftFixedChar",
    "ftWideString", "ftLargeint",        "ftADT",           "ftArray",       "ftReference",    "ftDataSet",
    "ftOraBlob",    "ftOraClob",         "ftVariant",       "ftInterface",   "ftIDispatch",    "ftGuid",
    "ftTimeStamp",  "ftFMTBcd",          "ftFixedWideChar", "ftWideMemo",    "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord",   "ftShortint",        "ftByte",          "ftExtended",    "ftConnection",   "ftParams",
    "ftStream",     "ftTimeStampOffset", "ftObject",        "ftSingle"};

struct TypeRow {
    std::string_view sqlserver;
    TFieldType field;
};
using enum TFieldType;
// Keys must be lower case, because the lookup lowers its input before comparing.
constexpr TypeRow sqlserver_types[] = {
    {"int", ftInteger},
    {"smallint", ftSmallint},
    {"tinyint", ftByte},
    {"bigint", ftLargeint},
    {"bit", ftBoolean},
    {"float", ftFloat},
    {"real", ftSingle},
    {"money", ftCurrency},
    {"smallmoney", ftCurrency},
    {"decimal", ftFMTBcd},
    {"numeric", ftFMTBcd},
    {"datetime", ftDateTime},
    {"datetime2", ftDateTime},
    {"smalldatetime", ftDateTime},
    {"date", ftDate},
    {"time", ftTime},
    {"datetimeoffset", ftTimeStampOffset},
    {"nvarchar", ftWideString},
    {"nchar", ftFixedWideChar},
    {"varchar", ftString},
    {"char", ftFixedChar},
    {"ntext", ftWideMemo},
    {"text", ftMemo},
    {"xml", ftWideMemo},
    {"uniqueidentifier", ftGuid},
    {"varbinary", ftVarBytes},
    {"binary", ftBytes},
    {"image", ftBlob},
    {"timestamp", ftBytes},
    {"rowversion", ftBytes},
    {"sysname", ftWideString},
};

}  // namespace

// A negative number becomes a huge index in the unsigned cast, so the one upper bound check covers
// both ends.
std::string_view field_type_name(TFieldType t) {
    const auto i = static_cast<std::size_t>(t);
    return i < names.size() ? names[i] : names[0];
}

TFieldType field_type_of_sqlserver_type(std::string_view type_name) {
    std::string base;
    for (char c : type_name) {
        if (c == '(' || c == ' ') break;
        base += text::lower_ascii(c);
    }
    // Lowering keeps one character for each one read, so the length of base is also where the
    // suffix starts: "nvarchar(max)" leaves "(max)", and a bare "int" leaves nothing.
    std::string_view rest = type_name.substr(base.size());
    const bool max_length = rest.find("max") != std::string_view::npos || rest.find("MAX") != std::string_view::npos;
    for (const auto& row : sqlserver_types) {
        if (row.sqlserver != base) continue;
        // Only these three have an unbounded form: varchar(max) becomes ftMemo and varbinary(max)
        // ftBlob.
        if (max_length && (row.field == ftWideString || row.field == ftString || row.field == ftVarBytes))
            return row.field == ftWideString ? ftWideMemo : row.field == ftString ? ftMemo : ftBlob;
        return row.field;
    }
    // Reached for an empty name too; describe_columns in the ODBC backend then takes the driver's
    // own type.
    return ftUnknown;
}

}  // namespace tovrel::data
