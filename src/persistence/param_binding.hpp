#pragma once
// Binding values to statement parameters: entity members by their value type, and the
// values of caller-written statements in marker order.
#include "persistence/entity.hpp"

namespace tovrel::data {
class TFDParam;
class TFDParams;
}  // namespace tovrel::data

namespace tovrel::persistence {

// Texts of up to this many characters (UTF-16 code units) bind as (wide) strings,
// longer ones as (wide) memos.
inline constexpr std::size_t max_string_param_length = 1000;

// A member's value: text as wide string or wide memo (or by the parameter's own text
// type when it has one), integers as integer, floats as float, currency, Boolean,
// date-time, GUID, and NullableInt32 as integer or a NULL typed ftInteger.
void bind_member(data::TFDParam& param, const Value& value);
// NULL typed as a member of type `type` binds: wide string, integer, float, currency,
// Boolean, date-time or GUID.
void bind_null_member(data::TFDParam& param, ValueType type);

// A caller's value by its own kind, the one binder of commands and caller-written
// statements: NULL as a NULL wide string; text as wide string, or wide memo past
// max_string_param_length; an integer as integer, or large integer outside int32;
// float, Boolean, currency, date-time and GUID as themselves.
void bind_value(data::TFDParam& param, const TParamValue& value);

// Values to the parameters in order, converted to `types[i]` when types are given; an
// integer that the parameter's type cannot hold (an integer type binds as int32) fails
// with EMVCActiveRecord, as do more values than parameters.
void bind_values(data::TFDParams& params, const TParamValues& values, const TParamTypes& types);

}  // namespace tovrel::persistence
