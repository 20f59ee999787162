/*
 * Puts C++ values into statement parameters and chooses the parameter type for each. Entity
 * members and untyped caller values are dispatched on the kind they hold, through a visitor;
 * values that come with a requested type are converted to it instead. Text from both visitors
 * meets in one helper that picks string or memo by length. A value refused here raises
 * EMVCActiveRecord in its formatted form, which keeps the default status 500.
 */
#include "persistence/param_binding.hpp"

#include <iterator>
#include <limits>
#include <string>

#include "persistence/errors.hpp"
#include "platform/data/query.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::persistence {
namespace {

using data::TFDParam;
using FT = data::TFieldType;

// Follows the text type a parameter already has and lets the length decide between string and
// memo. A text of 1000 units binds as a string, one of 1001 as a memo; a character outside the
// basic plane counts as two units, so 501 of those are already too long.
void bind_text(TFDParam& p, const std::string& text) {
    // SQL Server and the ERP's programs count text lengths in UTF-16 units.
    const bool fits = text::utf16_length(text) <= max_string_param_length;
    switch (p.DataType()) {
        case FT::ftUnknown:
        case FT::ftWideString: fits ? p.AsWideString(text) : p.AsWideMemo(text); return;
        case FT::ftString: fits ? p.AsString(text) : p.AsMemo(text); return;
        case FT::ftMemo: p.AsMemo(text); return;
        case FT::ftWideMemo: p.AsWideMemo(text); return;
        default:
            throw EMVCActiveRecord(EMVCActiveRecord::Formatted{}, "Invalid parameter type for (tkUString) [string]");
    }
}

// The range is tested before the cast, which would otherwise change the value silently: 2147483648
// would become -2147483648. The error names the parameter, since a statement may have many.
std::int32_t int32_of(const TFDParam& p, std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EMVCActiveRecord(EMVCActiveRecord::Formatted{}, "Invalid class typecast: value " + std::to_string(v) +
                                                                  " for param " + p.Name() + " (Integer)");
    return static_cast<std::int32_t>(v);
}

// A caller's value converted to the parameter type the caller asked for.
void bind_typed(TFDParam& p, const TParamValue& value, FT type) {
    // NULL is handled before the conversions and keeps the requested type, where bind_value would
    // type it as a wide string.
    if (std::holds_alternative<std::monostate>(value)) return p.SetNull(type);
    const data::DataValue& v = value;
    switch (type) {
        case FT::ftString:
        case FT::ftFixedChar: return p.AsString(data::value_as_string(v));
        case FT::ftWideString:
        case FT::ftFixedWideChar: return p.AsWideString(data::value_as_string(v));
        case FT::ftMemo: return p.AsMemo(data::value_as_string(v));
        case FT::ftWideMemo: return p.AsWideMemo(data::value_as_string(v));
        case FT::ftSmallint:
        case FT::ftShortint:
        case FT::ftByte:
        case FT::ftWord:
        case FT::ftInteger: return p.AsInteger(int32_of(p, data::value_as_int64(v)));
        // An ftLongWord reaches 4294967295, past int32, so it binds as 64-bit together with
        // ftLargeint.
        case FT::ftLongWord:
        case FT::ftAutoInc:
        case FT::ftLargeint: return p.AsLargeInt(data::value_as_int64(v));
        case FT::ftSingle:
        case FT::ftFloat:
        case FT::ftExtended: return p.AsFloat(data::value_as_double(v));
        case FT::ftCurrency:
        case FT::ftBCD:
        case FT::ftFMTBcd: return p.AsCurrency(data::value_as_currency(v));
        case FT::ftBoolean: return p.AsBoolean(data::value_as_bool(v));
        case FT::ftDate: return p.AsDate(data::value_as_datetime(v));
        case FT::ftTime: return p.AsTime(data::value_as_datetime(v));
        case FT::ftDateTime:
        case FT::ftTimeStamp: return p.AsDateTime(data::value_as_datetime(v));
        case FT::ftGuid: return p.AsGUID(data::value_as_guid(v));
        default:
            throw EMVCActiveRecord(
                EMVCActiveRecord::Formatted{},
                "Unsupported parameter type " + std::string(data::field_type_name(type)) + " for param " + p.Name());
    }
}

}  // namespace

void bind_value(TFDParam& p, const TParamValue& value) {
    struct Binder {
        TFDParam& p;
        void operator()(std::monostate) const { p.SetNull(FT::ftWideString); }
        void operator()(const std::string& s) const { bind_text(p, s); }
        void operator()(std::int64_t i) const {
            // The smaller type is used where the value fits: 2147483647 binds as integer,
            // 2147483648 as large integer.
            if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
                p.AsInteger(static_cast<std::int32_t>(i));
            else p.AsLargeInt(i);
        }
        void operator()(double d) const { p.AsFloat(d); }
        void operator()(bool b) const { p.AsBoolean(b); }
        void operator()(Currency c) const { p.AsCurrency(c); }
        void operator()(TDateTime t) const { p.AsDateTime(t); }
        void operator()(const TGUID& g) const { p.AsGUID(g); }
    };
    std::visit(Binder{p}, value);
}

void bind_member(TFDParam& p, const Value& value) {
    struct Binder {
        TFDParam& p;
        void operator()(const std::string& s) const { bind_text(p, s); }
        void operator()(std::uint8_t v) const { p.AsInteger(v); }
        void operator()(std::int16_t v) const { p.AsInteger(v); }
        void operator()(std::int32_t v) const { p.AsInteger(v); }
        void operator()(float v) const { p.AsFloat(v); }
        void operator()(double v) const { p.AsFloat(v); }
        void operator()(Currency v) const { p.AsCurrency(v); }
        void operator()(bool v) const { p.AsBoolean(v); }
        // Zero is a date like any other (1899-12-30 00:00); only nullables bind NULL.
        void operator()(TDateTime v) const { p.AsDateTime(v); }
        // As a GUID parameter, which each back end writes in its own stored form.
        void operator()(const TGUID& v) const { p.AsGUID(v); }
        void operator()(const NullableInt32& v) const {
            if (v.HasValue()) p.AsInteger(v.value);
            else p.SetNull(FT::ftInteger);
        }
    };
    std::visit(Binder{p}, value);
}

void bind_null_member(TFDParam& p, ValueType type) {
    // Indexed by the numeric value of ValueType, so the order must follow the enumerators: 0 gives
    // a wide string, 6 currency. The static_assert catches a changed number of types but not a
    // changed order, so a new type needs its entry at the matching position.
    static constexpr FT null_types[] = {FT::ftWideString, FT::ftInteger, FT::ftInteger,  FT::ftInteger,
                                        FT::ftFloat,      FT::ftFloat,   FT::ftCurrency, FT::ftBoolean,
                                        FT::ftDateTime,   FT::ftGuid,    FT::ftInteger};
    static_assert(std::size(null_types) == value_type_count);
    p.SetNull(null_types[static_cast<std::size_t>(type)]);
}

// The count is checked before the first parameter is touched, so a surplus of values leaves the
// set unchanged. Fewer values than parameters are accepted, and the remaining parameters are not
// touched.
void bind_values(data::TFDParams& params, const TParamValues& values, const TParamTypes& types) {
    if (values.size() > params.Count())
        throw EMVCActiveRecord(EMVCActiveRecord::Formatted{},
                               "Too many parameter values: " + std::to_string(values.size()) + " for " +
                                   std::to_string(params.Count()) + " parameters");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The type list may be shorter than the value list: with three values and one type, the
        // first value is converted and the other two bind by their own kind.
        if (i < types.size()) bind_typed(params[i], values[i], types[i]);
        else bind_value(params[i], values[i]);
    }
}

}  // namespace tovrel::persistence
