#include "persistence/row_loader.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "persistence/errors.hpp"
#include "persistence/table_map.hpp"
#include "platform/data/query.hpp"

namespace tovrel::persistence {
namespace {

using data::TField;
using FT = data::TFieldType;

std::string field_type_number(FT t) { return std::to_string(static_cast<int>(t)); }

[[noreturn]] void unsupported_field_type(const TField& f) {
    throw web::EMVCException("Unsupported FieldType (" + field_type_number(f.DataType()) + ") for field " + f.FieldName());
}

[[noreturn]] void invalid_cast(const TField& f, const Member& m) {
    throw std::runtime_error("Invalid class typecast: column " + f.FieldName() + " into " + m.member + " (" +
                             std::string(runtime_type_name(m.type)) + ")");
}

// A column value reduced to the kind its field type reads as.
struct Reading {
    enum Kind { integer, floating, currency, boolean, guid } kind;
    std::int64_t i = 0;
    double d = 0;
    Currency c{};
    bool b = false;
    TGUID g{};

    static Reading of_integer(std::int64_t v) {
        Reading r{integer};
        r.i = v;
        return r;
    }
    static Reading of_floating(double v) {
        Reading r{floating};
        r.d = v;
        return r;
    }
    static Reading of_currency(Currency v) {
        Reading r{currency};
        r.c = v;
        return r;
    }
    static Reading of_boolean(bool v) {
        Reading r{boolean};
        r.b = v;
        return r;
    }
    static Reading of_guid(const TGUID& v) {
        Reading r{guid};
        r.g = v;
        return r;
    }
};

// The integer as the member's integer type; a value it cannot hold is an invalid cast,
// never cut to its width.
template <class Integer>
Integer integer_of(std::int64_t v, const Member& decl, const TField& f) {
    if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max()) invalid_cast(f, decl);
    return static_cast<Integer>(v);
}

// Stores a numeric, boolean or GUID reading through the member's type: integers widen
// to floating point, floating point changes width; anything else, and a value the
// member cannot hold, is an invalid cast.
void store(const Reading& r, Value& member, const Member& decl, const TField& f) {
    switch (decl.type) {
        case ValueType::uint8:
        case ValueType::int16:
        case ValueType::int32:
            if (r.kind != Reading::integer) invalid_cast(f, decl);
            if (decl.type == ValueType::uint8) member = integer_of<std::uint8_t>(r.i, decl, f);
            else if (decl.type == ValueType::int16) member = integer_of<std::int16_t>(r.i, decl, f);
            else member = integer_of<std::int32_t>(r.i, decl, f);
            return;
        case ValueType::boolean:
            // An integer column gives true exactly for 1.
            if (r.kind == Reading::boolean) member = r.b;
            else if (r.kind == Reading::integer) member = r.i == 1;
            else invalid_cast(f, decl);
            return;
        case ValueType::float32:
        case ValueType::float64:
        case ValueType::currency:
        case ValueType::datetime: {
            double v = 0;
            if (r.kind == Reading::integer) v = static_cast<double>(r.i);
            else if (r.kind == Reading::floating) v = r.d;
            else if (r.kind == Reading::currency) v = r.c.to_double();
            else invalid_cast(f, decl);
            // Fewer digits, but never a number past the Single range (it would turn infinite).
            if (decl.type == ValueType::float32 && std::isfinite(v) && !fits_float32(v)) invalid_cast(f, decl);
            if (decl.type == ValueType::float32) member = static_cast<float>(v);
            else if (decl.type == ValueType::float64) member = v;
            else if (decl.type == ValueType::datetime) member = TDateTime{v};
            else if (r.kind == Reading::currency) member = r.c;
            else if (r.kind == Reading::integer) member = data::value_as_currency(data::DataValue{r.i});
            else member = data::currency_of_double(v);
            return;
        }
        case ValueType::guid:
            if (r.kind != Reading::guid) invalid_cast(f, decl);
            member = r.g;
            return;
        case ValueType::text:
        case ValueType::nullable_int32: invalid_cast(f, decl);
    }
}

TGUID guid_from_text(const std::string& text) {
    if (auto g = parse_guid(text)) return *g;
    throw std::runtime_error("'" + text + "' is not a valid GUID value");
}

TDateTime iso8601_from_text(const std::string& text, const TField& f) {
    if (auto v = parse_sql_datetime(text)) return *v;
    throw std::runtime_error("'" + text + "' is not a valid ISO 8601 date-time in field " + f.FieldName());
}

bool is_text_type(FT t) {
    return t == FT::ftString || t == FT::ftWideString || t == FT::ftFixedChar || t == FT::ftFixedWideChar;
}

}  // namespace

void map_field_to_member(const TField& f, Value& member, const Member& decl) {
    if (decl.type == ValueType::nullable_int32) {
        // Any integer or decimal column; NULL leaves the member without value.
        if (f.IsNull()) member = NullableInt32{};
        else member = NullableInt32{integer_of<std::int32_t>(f.AsLargeInt(), decl, f)};
        return;
    }
    if (f.IsNull()) {
        // The empty value of the member's type, whatever type the column reports: a
        // NULL computed column may carry no useful type at all.
        member = initial_value(decl.type);
        return;
    }
    const FT type = f.DataType();
    if (is_text_type(type)) {
        if (decl.type == ValueType::text) member = f.AsString();
        else if (decl.type == ValueType::guid) member = guid_from_text(f.AsString());
        else unsupported_field_type(f);
        return;
    }
    switch (type) {
        case FT::ftSmallint:
        case FT::ftInteger:
        case FT::ftShortint:
        case FT::ftByte: return store(Reading::of_integer(f.AsLargeInt()), member, decl, f);
        case FT::ftWord:
        case FT::ftLongWord:  // unsigned 32-bit
            return store(Reading::of_integer(integer_of<std::uint32_t>(f.AsLargeInt(), decl, f)), member, decl, f);
        case FT::ftAutoInc:
        case FT::ftLargeint: return store(Reading::of_integer(f.AsLargeInt()), member, decl, f);
        case FT::ftBoolean: return store(Reading::of_boolean(f.AsBoolean()), member, decl, f);
        case FT::ftFloat:
        case FT::ftSingle: return store(Reading::of_floating(f.AsFloat()), member, decl, f);
        case FT::ftCurrency:
        case FT::ftBCD:
        case FT::ftFMTBcd: return store(Reading::of_currency(f.AsCurrency()), member, decl, f);
        case FT::ftDate:
        case FT::ftTime:
        case FT::ftDateTime:
        case FT::ftTimeStamp: {
            double days = f.AsDateTime().days;
            if (type == FT::ftDate) days = std::trunc(days);
            else if (type == FT::ftTime) days = std::fabs(days - std::trunc(days));
            return store(Reading::of_floating(days), member, decl, f);
        }
        case FT::ftMemo:
        case FT::ftWideMemo:
        case FT::ftFmtMemo:
        case FT::ftDBaseOle:
            switch (decl.type) {
                case ValueType::text: member = f.AsString(); return;
                case ValueType::guid: member = guid_from_text(f.AsString()); return;
                case ValueType::datetime: member = iso8601_from_text(f.AsString(), f); return;
                case ValueType::float32:
                case ValueType::float64:
                case ValueType::currency: throw web::EMVCException("Cannot deserialize field " + f.FieldName());
                default:
                    throw web::EMVCException("Property target for " + f.FieldName() +
                                             " field is nil. [HINT] Initialize the stream before load data");
            }
        case FT::ftGuid: return store(Reading::of_guid(f.AsGUID()), member, decl, f);
        default: unsupported_field_type(f);
    }
}

RowLoadPlan::RowLoadPlan(data::TFDQuery& rows, const TMVCTableMap& map, TMVCActiveRecordLoadOptions options) {
    bindings_.reserve(map.Map.size() + 1);
    // Field positions by name, resolved once for the whole result.
    for (const TFieldInfo& f : map.Map) {
        if (!f.Readable) continue;
        const std::size_t field = rows.FieldIndex(f.FieldName);
        if (field == rows.FieldCount()) {
            if (options & loIgnoreNotExistentFields) continue;
            throw EMVCActiveRecord(EMVCActiveRecord::Formatted{},
                                   "Field [" + f.FieldName +
                                       "] not found in dataset. [HINT] If you dont need it, use loIgnoreNotExistentFields");
        }
        bindings_.push_back({f.member, field});
    }
    if (map.HasPrimaryKey()) {  // the option does not spare the key: the data layer's error
        const std::size_t key = rows.FieldIndex(map.PrimaryKeyFieldName);
        if (key == rows.FieldCount()) rows.FieldByName(map.PrimaryKeyFieldName);  // throws
        bindings_.push_back({map.PrimaryKey, key});
    }
}

struct KeptRowPlan {
    std::uint64_t layout;
    TMVCActiveRecordLoadOptions options;
    RowLoadPlan plan;
    const KeptRowPlan* next;
    std::size_t count;  // plans kept, this one and those after it
};

void free_kept_row_plans(const KeptRowPlan* first) noexcept {
    while (first) delete std::exchange(first, first->next);
}

const RowLoadPlan& RowLoadPlan::For(data::TFDQuery& rows, const TMVCTableMap& map, TMVCActiveRecordLoadOptions options,
                                    std::optional<RowLoadPlan>& uncached) {
    // A class is read through a few statements, and their results mostly share one
    // layout: a short list, only ever prepended to, is enough.
    constexpr std::size_t most_kept = 16;
    const std::uint64_t layout = rows.ColumnLayout();
    const KeptRowPlan* first = map.row_plans.load(std::memory_order_acquire);
    if (layout != 0)
        for (const KeptRowPlan* kept = first; kept; kept = kept->next)
            if (kept->layout == layout && kept->options == options) return kept->plan;
    RowLoadPlan plan(rows, map, options);  // a missing column throws here, every time
    if (layout == 0 || (first && first->count >= most_kept)) return uncached.emplace(std::move(plan));
    auto kept = std::make_unique<KeptRowPlan>(
        KeptRowPlan{layout, options, std::move(plan), first, first ? first->count + 1 : 1});
    // Another thread that kept one first wins; this plan then serves this result only.
    if (!map.row_plans.compare_exchange_strong(first, kept.get(), std::memory_order_acq_rel))
        return uncached.emplace(std::move(kept->plan));
    return kept.release()->plan;
}

void RowLoadPlan::apply(data::TFDQuery& rows, TMVCActiveRecord& entity) const {
    const EntityClass& cls = entity.entity_class();
    for (const Binding& b : bindings_) {
        const TField& field = rows.Fields(b.field);
        map_field_to_member(field, entity.value(b.member), cls.members()[b.member]);
        entity.SetLoadedNull(b.member, field.IsNull());
    }
}

void RowLoadPlan::mark_nulls(data::TFDQuery& rows, TMVCActiveRecord& entity) const {
    for (const Binding& b : bindings_) entity.SetLoadedNull(b.member, rows.Fields(b.field).IsNull());
}

}  // namespace tovrel::persistence
