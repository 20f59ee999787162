#pragma once
// The JSON form of entities: one object per entity, keys the lower-cased property
// names in property order, compact. The reader fills an entity (or a list of fresh
// entities) from a request body and fails with the HTTP status the caller answers.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "persistence/entity.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::model {

using persistence::EntityClass;
using persistence::TMVCActiveRecord;

// Request bodies nest at most this deep; deeper is invalid JSON.
inline constexpr std::size_t max_json_depth = 64;

// A request body that cannot be read into an entity: the framework's deserialization
// error, carrying the status the request is answered with (400 or 500).
class EntityJsonError : public web::EMVCDeserializationException {
public:
    EntityJsonError(int status, const std::string& message) : EMVCDeserializationException(message, status) {}
    int status() const noexcept { return HTTPStatusCode(); }
};

// ---- Entity to JSON -------------------------------------------------------

void append_json(std::string& out, const TMVCActiveRecord& entity);
std::string to_json(const TMVCActiveRecord& entity);

// A JSON array of the entities of `list` in list order ("[]" when empty); the items
// may be entities, pointers or smart pointers to them.
template <class Range>
void append_json_array(std::string& out, const Range& list) {
    out += '[';
    bool first = true;
    for (const auto& item : list) {
        if (!first) out += ',';
        first = false;
        if constexpr (std::is_base_of_v<TMVCActiveRecord, std::decay_t<decltype(item)>>) append_json(out, item);
        else append_json(out, *item);
    }
    out += ']';
}

// The number format of entity JSON: general format, at most 15 significant digits,
// scientific ("1E20", "1.5E-7") only where the general format needs it.
void append_json_number(std::string& out, double value);
// A date-time as entity JSON writes it: null for 0, else local ISO 8601 text with the
// local offset ("2010-10-12T10:12:23.000-03:00"), or "Z" where the offset is zero.
void append_json_datetime(std::string& out, TDateTime value);
// ISO 8601 text to a local date-time ("2010-10-12T10:12:23", a blank for the "T",
// optional fraction, optional "Z" or offset). Throws EntityJsonError (500).
TDateTime parse_iso8601(std::string_view text);
// A GUID given as 32 hexadecimal digits, 36 characters with hyphens or 38 with braces
// (written by guid_to_string of the data layer). Throws EntityJsonError (500).
TGUID guid_from_text(std::string_view text);

// ---- JSON to entity -------------------------------------------------------

// Fills `entity` from a body holding one JSON object. Throws EntityJsonError.
void read_json(std::string_view body, TMVCActiveRecord& entity);

// Reads a body holding a JSON array of objects item by item: each object is read into
// a fresh entity of `cls` and handed to `each` as soon as the parser has passed it, so a
// body of any length costs the memory of one item. Throws EntityJsonError once the whole
// body has been read, for the first of: not JSON, not an array, an item that is no
// object, an item whose values do not read (`each` sees no item after that one). Items
// before a fault have been handed over already: a caller that writes them undoes that.
// What `each` throws ends the read at once and travels on.
void read_json_items(std::string_view body, const EntityClass& cls,
                     const std::function<void(std::unique_ptr<TMVCActiveRecord>)>& each);

// A bulk body as a list of fresh `T`; nothing is returned unless every item reads.
template <class T>
std::vector<std::unique_ptr<T>> read_json_list(std::string_view body) {
    std::vector<std::unique_ptr<T>> list;
    read_json_items(body, T::Class(), [&](std::unique_ptr<TMVCActiveRecord> entity) {
        list.emplace_back(static_cast<T*>(entity.release()));
    });
    return list;
}

}  // namespace tovrel::model
