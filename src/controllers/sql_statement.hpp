#pragma once
// A hand-written statement under assembly: its text and the values of its parameter
// markers, kept in the order in which the markers stand. Request values only ever
// enter through bind(); integers parsed by the code may enter the text directly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/entity.hpp"

namespace tovrel::controllers {

class SqlStatement {
public:
    SqlStatement& operator<<(std::string_view sql) {
        text_ += sql;
        return *this;
    }
    // Writes an integer that the code itself parsed or computed.
    SqlStatement& operator<<(std::int64_t number) {
        text_ += std::to_string(number);
        return *this;
    }
    SqlStatement& operator<<(std::int32_t number) { return *this << static_cast<std::int64_t>(number); }
    // Writes a marker for `value` and keeps the value beside it.
    SqlStatement& bind(persistence::TParamValue value);

    const std::string& text() const { return text_; }
    const std::vector<persistence::TParamValue>& values() const { return values_; }
    bool empty() const { return text_.empty(); }
    void clear() {
        text_.clear();
        values_.clear();
    }

private:
    std::string text_;
    std::vector<persistence::TParamValue> values_;
};

}  // namespace tovrel::controllers
