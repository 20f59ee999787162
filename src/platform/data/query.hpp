#pragma once
// Queries: a T-SQL text with `:Name` parameter markers, its typed parameters, and a
// forward-only, read-only cursor over the rows it returns.
//
//   TFDQuery q(&connection);
//   q.SetSQL("SELECT IdBanco, Banco FROM [Bancos] WHERE IdBanco = :Id");
//   q.ParamByName("id").AsInteger(7);
//   for (q.Open(); !q.Eof(); q.Next()) use(q.FieldByName("banco").AsString());
//
// Texts are UTF-8 throughout. Parameter and field names are matched without letter
// case; a marker repeated in the text is one parameter bound at every place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/errors.hpp"
#include "platform/data/field_types.hpp"
#include "platform/data/value_types.hpp"

namespace tovrel::data {

// Conversions shared by fields and parameters; NULL reads as 0, "", false, the zero
// date-time and the all-zero GUID. A text that does not convert throws EDatabaseError
// ("'abc' is not a valid integer value" and the like).
std::string value_as_string(const DataValue& v);  // GUID in braces, date-time as stored
std::int64_t value_as_int64(const DataValue& v);
// The same as int32: a value outside it throws EDatabaseError ("'4294967296' is outside
// the integer range"), never cut to 32 bits.
std::int32_t value_as_int32(const DataValue& v);
double value_as_double(const DataValue& v);
Currency value_as_currency(const DataValue& v);
bool value_as_bool(const DataValue& v);
TDateTime value_as_datetime(const DataValue& v);
TGUID value_as_guid(const DataValue& v);
// A number read from a database as Currency, exactly from its decimal text; one outside
// Currency's range throws EDatabaseError ("'1e+300' is outside the currency range").
Currency currency_of_text(const std::string& text);
Currency currency_of_double(double v);

// A value with the typed readers that parameters and fields share.
class ValueReader {
public:
    bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
    const DataValue& Value() const { return value_; }
    std::string AsString() const { return value_as_string(value_); }
    std::int32_t AsInteger() const { return value_as_int32(value_); }
    std::int64_t AsLargeInt() const { return value_as_int64(value_); }
    double AsFloat() const { return value_as_double(value_); }
    Currency AsCurrency() const { return value_as_currency(value_); }
    bool AsBoolean() const { return value_as_bool(value_); }
    TDateTime AsDateTime() const { return value_as_datetime(value_); }
    TGUID AsGUID() const { return value_as_guid(value_); }

protected:
    DataValue value_;
};

class TFDParam : public ValueReader {
public:
    explicit TFDParam(std::string name) : name_(std::move(name)) {}
    // The readers of ValueReader beside the setters of the same names.
    using ValueReader::AsBoolean, ValueReader::AsCurrency, ValueReader::AsDateTime, ValueReader::AsFloat,
        ValueReader::AsGUID, ValueReader::AsInteger, ValueReader::AsLargeInt, ValueReader::AsString;

    const std::string& Name() const { return name_; }
    TFieldType DataType() const { return type_; }
    void SetDataType(TFieldType t) { type_ = t; }
    std::string DataTypeName;  // free text the active record copies; not interpreted

    // Typed setters: each sets the data type named beside it and the value.
    void AsString(std::string_view v) { set(TFieldType::ftString, std::string(v)); }
    void AsWideString(std::string_view v) { set(TFieldType::ftWideString, std::string(v)); }
    void AsMemo(std::string_view v) { set(TFieldType::ftMemo, std::string(v)); }
    void AsWideMemo(std::string_view v) { set(TFieldType::ftWideMemo, std::string(v)); }
    void AsBlob(std::string_view bytes) { set(TFieldType::ftBlob, std::string(bytes)); }
    void AsSmallInt(std::int16_t v) { set(TFieldType::ftSmallint, std::int64_t{v}); }
    void AsInteger(std::int32_t v) { set(TFieldType::ftInteger, std::int64_t{v}); }
    void AsLargeInt(std::int64_t v) { set(TFieldType::ftLargeint, v); }
    void AsFloat(double v) { set(TFieldType::ftFloat, v); }
    void AsSingle(float v) { set(TFieldType::ftSingle, double{v}); }
    void AsCurrency(Currency v) { set(TFieldType::ftCurrency, v); }
    void AsBoolean(bool v) { set(TFieldType::ftBoolean, v); }
    // A date-time outside sql_datetime_range throws EDatabaseError: SQL Server refuses
    // it, and the embedded database must not keep what SQL Server would not.
    void AsDateTime(TDateTime v);
    void AsDate(TDateTime v);  // whole days only
    void AsTime(TDateTime v);  // time of day only
    // The GUID as text: canonical upper case without braces on the embedded database.
    void AsGUID(const TGUID& v) { set(TFieldType::ftGuid, v); }

    // Typed NULL: the value becomes NULL with this data type.
    void SetNull(TFieldType t) { set(t, std::monostate{}); }
    // NULL, keeping the data type.
    void Clear() { value_ = std::monostate{}; }

private:
    void set(TFieldType t, DataValue v) {
        type_ = t;
        value_ = std::move(v);
    }
    std::string name_;
    TFieldType type_ = TFieldType::ftUnknown;
};

// The parameters of a statement text: one per distinct marker name, in order of first
// appearance, spelled as first written.
class TFDParams {
public:
    std::size_t Count() const { return items_.size(); }
    TFDParam& operator[](std::size_t i) { return items_.at(i); }
    const TFDParam& operator[](std::size_t i) const { return items_.at(i); }
    TFDParam* FindParam(std::string_view name);
    const TFDParam* FindParam(std::string_view name) const;
    // Fails with EDatabaseError "Parameter 'X' not found".
    TFDParam& ParamByName(std::string_view name);
    // The same for a backend binding a statement's marker: looked for first where it was
    // found last time (`at`, updated), as a statement runs again with its list in the
    // same order, so a long list costs a name comparison per marker, not a lookup.
    const TFDParam& ForMarker(std::string_view name, std::size_t& at) const;
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // Rebuilds the list for a new text; values of names that stay are kept.
    void rebuild(std::string_view sql);
    // Marker places in the text: a name written twice counts twice, as the server
    // receives one parameter per place.
    std::size_t Places() const { return places_; }

private:
    static TFDParam* find_in(std::vector<TFDParam>& items, const std::unordered_map<std::string, std::size_t>& index,
                             std::string_view name);
    // Lists this long and longer are looked up through an index, shorter ones in place.
    static constexpr std::size_t indexed_from = 16;
    std::vector<TFDParam> items_;
    std::unordered_map<std::string, std::size_t> index_;  // lower-cased name -> item; long lists only
    std::size_t places_ = 0;
};

// SQL Server refuses a request with more parameters than this; every backend refuses
// it alike, before the statement reaches the database.
inline constexpr std::size_t max_parameter_places = 2100;
// Throws EDBEngineError with SQL Server's message when `places` is over the limit.
void check_parameter_places(std::size_t places);

class TField : public ValueReader {
public:
    // `name` is the result's own column name, which the statement keeps unchanged for as
    // long as its result is open: fields are made for every result, names not copied.
    TField(const std::string& name, TFieldType type) : name_(&name), type_(type) {}
    TField(std::string&&, TFieldType) = delete;

    const std::string& FieldName() const { return *name_; }
    TFieldType DataType() const { return type_; }

    DataValue& mutable_value() { return value_; }  // for the backends

private:
    const std::string* name_;
    TFieldType type_;
};

class StatementHandle;

class TFDQuery {
public:
    explicit TFDQuery(TFDConnection* connection = nullptr);
    ~TFDQuery();
    TFDQuery(const TFDQuery&) = delete;
    TFDQuery& operator=(const TFDQuery&) = delete;

    TFDConnection* Connection() const { return connection_; }
    void SetConnection(TFDConnection* connection);  // closes first

    // Replaces the text (closing an open cursor) and rebuilds the parameter list.
    const std::string& SQL() const { return sql_; }
    void SetSQL(std::string_view sql);

    TFDParams& Params() { return params_; }
    TFDParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }
    TFDParam* FindParam(std::string_view name) { return params_.FindParam(name); }

    // Runs a statement that returns no rows (or discards them). The connection opens
    // when closed. Every parameter must have been given a value or a typed NULL.
    void ExecSQL();
    // Runs the text and positions on the first row of its result: of a batch, the
    // rows of the last statement that returns columns. A text without a result set
    // fails with EDatabaseError and changes nothing further.
    void Open();
    void Open(std::string_view sql) {
        SetSQL(sql);
        Open();
    }
    void Close() noexcept;
    bool Active() const { return active_; }

    // Rows changed by the last ExecSQL/Open (INSERT, UPDATE, DELETE); a write that itself
    // returns rows counts once its rows have been read to the end.
    std::int64_t RowsAffected() const { return rows_affected_; }

    bool Eof() const { return eof_; }
    void Next();

    std::size_t FieldCount() const { return fields_.size(); }
    TField& Fields(std::size_t index);
    // Fails with EDatabaseError "Field 'X' not found".
    TField& FieldByName(std::string_view name);
    TField* FindField(std::string_view name);
    // The position of the named field; FieldCount() when there is none.
    std::size_t FieldIndex(std::string_view name) const;
    // An id of the open result's column names: two results with the same id have the
    // same names in the same order (on any connection, for the life of the process), so
    // what a caller worked out from the names of one holds for the other. Zero when closed.
    std::uint64_t ColumnLayout() const { return column_layout_; }

private:
    friend class TFDConnection;
    void run(bool want_rows);
    void run_once(bool want_rows);
    void read_row();

    TFDConnection* connection_ = nullptr;
    std::string sql_;
    TFDParams params_;
    std::unique_ptr<StatementHandle> statement_;
    std::vector<TField> fields_;
    // Lower-cased name -> index; owned by the statement, valid while it is held.
    const std::unordered_map<std::string, std::size_t>* field_index_ = nullptr;
    std::uint64_t column_layout_ = 0;
    bool active_ = false;
    bool eof_ = true;
    std::int64_t rows_affected_ = 0;
};

}  // namespace tovrel::data
