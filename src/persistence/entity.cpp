/*
 * Describes entity classes at run time and holds each entity's values. EntityClass turns declared
 * rows into members and a property order; a TMVCActiveRecord keeps one Value per member in the
 * same order, so one index serves both. Construction fills that array with initial values, in a
 * block reused from the thread's spares when there is one, and destruction offers the block back.
 */
#include "persistence/entity.hpp"

#include <algorithm>
#include <type_traits>

#include "persistence/sql_generator.hpp"
#include "persistence/table_map.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::persistence {

// The enumerator's number is the index, so the table must keep the order of ValueType;
// runtime_type_name relies on the same order.
std::string_view value_type_name(ValueType t) {
    static constexpr std::string_view names[] = {"text",     "uint8",   "int16",    "int32", "float32",      "float64",
                                                 "currency", "boolean", "datetime", "guid",  "NullableInt32"};
    return names[static_cast<std::size_t>(t)];
}

std::string_view runtime_type_name(ValueType t) {
    static constexpr std::string_view names[] = {"string",    "Byte",   "SmallInt",     "Integer",
                                                 "Single",    "Double", "Currency",     "Boolean",
                                                 "TDateTime", "TGUID",  "NullableInt32"};
    return names[static_cast<std::size_t>(t)];
}

// Gives the value a member has before anything is loaded, and by its alternative also fixes the
// member's type in the variant. is_initial_value must agree with it for each type.
Value initial_value(ValueType t) {
    switch (t) {
        case ValueType::text: return std::string{};
        case ValueType::uint8: return std::uint8_t{0};
        case ValueType::int16: return std::int16_t{0};
        case ValueType::int32: return std::int32_t{0};
        case ValueType::float32: return 0.0f;
        case ValueType::float64: return 0.0;
        case ValueType::currency: return Currency{};
        case ValueType::boolean: return false;
        case ValueType::datetime: return TDateTime{};
        case ValueType::guid: return TGUID{};
        case ValueType::nullable_int32: return NullableInt32{};
    }
    // Reached only by a number that is none of the enumerators.
    return std::string{};
}

// Run_bound uses this to see whether a member loaded from NULL is still untouched: "" and 0 count
// as initial, "x" and 5 do not.
bool is_initial_value(const Value& v) {
    return std::visit(
        [](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) return x.empty();
            else if constexpr (std::is_same_v<T, Currency>) return x.scaled == 0;
            else if constexpr (std::is_same_v<T, TDateTime>) return x.days == 0;
            else if constexpr (std::is_same_v<T, TGUID>) return x.is_empty();
            else if constexpr (std::is_same_v<T, NullableInt32>) return !x.HasValue();
            else if constexpr (std::is_same_v<T, bool>) return !x;
            else return x == 0;  // integers and floats; -0.0 too
        },
        v);
}

EntityClass::EntityClass(std::string_view unit, std::string_view class_name, std::string_view table,
                         const MemberDecl* rows, std::size_t count, Factory factory)
    : unit_(unit),
      class_name_(class_name),
      qualified_(std::string(unit) + "." + std::string(class_name)),
      table_(table),
      factory_(factory) {
    if (count > max_members)
        throw std::logic_error("more than " + std::to_string(max_members) + " members in " + qualified_);
    members_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const MemberDecl& r = rows[i];
        // Empty names fall back to the property's: "Setor" alone gives member "fSetor", column
        // "Setor" and, after lower-casing, JSON key "setor".
        Member m{std::string(r.property_name),
                 r.member_name.empty() ? "f" + std::string(r.property_name) : std::string(r.member_name),
                 r.column_name.empty() ? std::string(r.property_name) : std::string(r.column_name),
                 r.type,
                 r.options,
                 std::string(r.property_name)};
        text::make_lower_ascii(m.json_key);
        members_.push_back(std::move(m));
    }
    // Property order: member order, then the rows that place their property elsewhere.
    std::vector<std::size_t> moved;
    // Rows that stay in place go first, so that the moved ones find their neighbours already
    // listed.
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].first_property || !rows[i].after_property.empty()) moved.push_back(i);
        else property_order_.push_back(i);
    }
    // Moved rows are placed in row order. With A, B, C marked first and D after A, the list grows
    // from A B to C A B to C A D B. Of two rows marked first, the later one ends up in front.
    for (std::size_t i : moved) {
        if (rows[i].first_property) {
            property_order_.insert(property_order_.begin(), i);
            continue;
        }
        // The name must match in exact case, and a moved row can follow another moved row only if
        // that one was declared earlier.
        auto at = std::find_if(property_order_.begin(), property_order_.end(),
                               [&](std::size_t j) { return members_[j].property == rows[i].after_property; });
        if (at == property_order_.end()) throw std::logic_error("property_after: unknown property in " + qualified_);
        property_order_.insert(at + 1, i);
    }
}

// Ignores ASCII case and gives the first match, or npos when there is none.
std::size_t EntityClass::find_property(std::string_view name) const {
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (text::iequals_ascii(members_[i].property, name)) return i;
    return npos;
}

// A class without a factory gives a null pointer.
std::unique_ptr<TMVCActiveRecord> EntityClass::create() const {
    return std::unique_ptr<TMVCActiveRecord>(factory_ ? factory_() : nullptr);
}

namespace {

// The value arrays of instances that ended, kept per thread for the next instances: a
// request makes and drops an instance or a list of them, and a class's values take a
// block large enough that each allocation of it had the C library tidy its small-block
// bins first.
class SpareValues {
public:
    SpareValues() { state_ = State::alive; }
    ~SpareValues() { state_ = State::gone; }

    // Gives an empty array with room for `size` values, reusing the last one given back. Once the
    // thread's spares are destroyed it allocates a new one without touching them.
    static std::vector<Value> take(std::size_t size) {
        std::vector<Value> values;
        if (state_ != State::gone) {
            auto& spare = instance().arrays_;
            if (!spare.empty()) {
                values = std::move(spare.back());
                spare.pop_back();
            }
        }
        values.reserve(size);
        return values;
    }
    static void give_back(std::vector<Value>& values) noexcept {
        // A moved-from entity has no block to give. In any state but alive the array is left to
        // its own destructor.
        if (values.capacity() == 0 || state_ != State::alive) return;
        auto& spare = instance().arrays_;
        // The limits bound what a thread holds on to: 16 arrays, each with room for at most 256
        // values.
        if (spare.size() >= most_kept || values.capacity() > largest_kept) return;
        // Destroys the values but keeps the block, so no entity's data passes to the next one.
        values.clear();
        spare.push_back(std::move(values));
    }

private:
    static constexpr std::size_t most_kept = 16, largest_kept = 256;
    static SpareValues& instance() {
        thread_local SpareValues spare;
        return spare;
    }
    std::vector<std::vector<Value>> arrays_;
    // Trivially destructible: readable after the thread's spare arrays are gone (an
    // instance may end in another thread-local's destructor).
    enum class State : unsigned char { unborn, alive, gone };
    static thread_local State state_;
};
thread_local SpareValues::State SpareValues::state_ = SpareValues::State::unborn;

}  // namespace

TMVCActiveRecord::TMVCActiveRecord(const EntityClass& cls)
    : class_(&cls), table_map_(&table_map_of(cls)), values_(SpareValues::take(cls.members().size())) {
    // Filled in member order, so values_[i] belongs to members()[i].
    for (const Member& m : cls.members()) values_.push_back(initial_value(m.type));
}

TMVCActiveRecord::~TMVCActiveRecord() { SpareValues::give_back(values_); }

// Copies the values and null marks but not the connection, generator or own texts; the copy gets
// those on first use.
TMVCActiveRecord::TMVCActiveRecord(const TMVCActiveRecord& other)
    : class_(other.class_), table_map_(other.table_map_), values_(other.values_), loaded_nulls_(other.loaded_nulls_) {}

TMVCActiveRecord& TMVCActiveRecord::operator=(const TMVCActiveRecord& other) {
    if (this != &other) {
        class_ = other.class_;
        table_map_ = other.table_map_;
        values_ = other.values_;
        loaded_nulls_ = other.loaded_nulls_;
        // These were made for the old table map or connection, so they are dropped and fetched
        // again when needed.
        connection_ = nullptr;
        sql_generator_.reset();
        own_texts_.reset();
        backend_.clear();
    }
    return *this;
}

// A move also takes the connection and generator along and leaves the source without values; it
// can then only be destroyed or assigned to.
TMVCActiveRecord::TMVCActiveRecord(TMVCActiveRecord&&) noexcept = default;
TMVCActiveRecord& TMVCActiveRecord::operator=(TMVCActiveRecord&&) noexcept = default;

// Throws for an unknown property, so callers can index with the result without testing for npos.
std::size_t TMVCActiveRecord::index_of(std::string_view property) const {
    const std::size_t i = class_->find_property(property);
    if (i == EntityClass::npos)
        throw std::logic_error("no property " + std::string(property) + " in " + class_->qualified_name());
    return i;
}

}  // namespace tovrel::persistence
