#include "model/entity_json.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>

#include <boost/json/basic_parser_impl.hpp>

#include "model/entity_json_values.hpp"
#include "platform/web/json_text.hpp"

namespace tovrel::model {
namespace {

using namespace json_detail;
using web::append_json_string;

// A scalar as compact JSON, as the entity writer spells it.
void append_scalar(std::string& out, const Captured& v) {
    switch (v.kind) {
        case Kind::null: out += "null"; break;
        case Kind::boolean: out += v.boolean ? "true" : "false"; break;
        case Kind::string: append_json_string(out, v.text); break;
        case Kind::fractional: append_json_number(out, v.number); break;
        default: out += v.text; break;  // integers as written
    }
}

// Member indexes sorted by JSON key, to find the property a body key names.
class KeyIndex {
public:
    explicit KeyIndex(const EntityClass& cls) : members_(cls.members()) {
        order_.resize(members_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::sort(order_.begin(), order_.end(),
                  [&](std::size_t a, std::size_t b) { return members_[a].json_key < members_[b].json_key; });
    }
    std::size_t find(std::string_view key) const {
        const auto it = std::lower_bound(order_.begin(), order_.end(), key,
                                         [&](std::size_t i, std::string_view k) { return members_[i].json_key < k; });
        return it != order_.end() && members_[*it].json_key == key ? *it : EntityClass::npos;
    }

private:
    const std::vector<Member>& members_;
    std::vector<std::size_t> order_;
};

// The parser's handler: keeps what the entities' properties receive and hands over each
// entity when its closing brace has been read.
class EntityReader {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // `items`: the body is an array of entities, else one entity.
    EntityReader(const EntityClass& cls, bool items, std::function<void(const CapturedEntity&)> on_entity)
        : cls_(cls), index_(cls), items_(items), on_entity_(std::move(on_entity)) {}

    Kind top_kind = Kind::null;
    bool non_object_item = false;
    std::exception_ptr failure;  // what on_entity threw; the parse stops there
    const CapturedEntity& entity() const { return entity_; }

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) { return open(Kind::object); }
    bool on_object_end(std::size_t, boost::json::error_code& ec) { return close(ec); }
    bool on_array_begin(boost::json::error_code&) { return open(Kind::array); }
    bool on_array_end(std::size_t, boost::json::error_code& ec) { return close(ec); }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return part(s); }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        part(s);
        key(scratch_);
        scratch_.clear();
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return part(s); }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        part(s);
        return scalar(Kind::string, [](Captured&) {});
    }
    bool on_number_part(boost::json::string_view s, boost::json::error_code&) { return part(s); }
    bool on_int64(std::int64_t v, boost::json::string_view s, boost::json::error_code&) {
        part(s);
        // An integer of ten digits or more is a long integer, whatever its value.
        const bool long_integer = scratch_.size() - (scratch_.front() == '-') >= 10;
        return scalar(long_integer ? Kind::long_integer : Kind::integer, [&](Captured& c) { c.integer = v; });
    }
    bool on_uint64(std::uint64_t v, boost::json::string_view s, boost::json::error_code&) {
        part(s);
        return scalar(Kind::ulong_integer, [&](Captured& c) { c.unsigned_integer = v; });
    }
    bool on_double(double v, boost::json::string_view s, boost::json::error_code&) {
        part(s);
        return scalar(Kind::fractional, [&](Captured& c) {
            // Read the text again: the parser's own conversion may be off by a unit in the last place.
            double exact;
            const auto r = std::from_chars(c.text.data(), c.text.data() + c.text.size(), exact);
            c.number = r.ec == std::errc() ? exact : v;
        });
    }
    bool on_bool(bool b, boost::json::error_code&) {
        return scalar(Kind::boolean, [&](Captured& c) { c.boolean = b; });
    }
    bool on_null(boost::json::error_code&) {
        return scalar(Kind::null, [](Captured&) {});
    }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    // What an open container is to the reader.
    enum class Role : std::uint8_t {
        skip,       // nothing in it matters
        items,      // the array of a bulk body
        entity,     // an entity's object
        serialize,  // inside a value that a text property receives as JSON text
        follow,     // an object a GUID property looks into for its own key
    };
    struct Frame {
        Role role;
        bool array = false;
        std::size_t member = EntityClass::npos;  // serialize, follow: the property
        bool first = true;                       // serialize: nothing written in it yet
        bool followed = false;                   // follow: the property's key was met
    };

    const EntityClass& cls_;
    KeyIndex index_;
    bool items_;
    std::function<void(const CapturedEntity&)> on_entity_;
    CapturedEntity entity_;
    std::vector<Frame> frames_;
    std::size_t next_property_ = 0;
    std::size_t target_ = EntityClass::npos;  // the property the next value goes to
    Captured value_;                          // the scalar being read
    std::string scratch_;                     // a key, string or number split across calls

    bool part(boost::json::string_view s) {
        scratch_.append(s.data(), s.size());
        return true;
    }

    std::string& json_of(const Frame& f) { return entity_.values[f.member].text; }

    void begin_entity() {
        const std::size_t n = cls_.members().size();
        entity_.values.resize(n);
        entity_.found.assign(n, false);
        next_property_ = 0;
    }

    void key(std::string_view k) {
        if (frames_.empty()) return;
        Frame& f = frames_.back();
        target_ = EntityClass::npos;
        if (f.role == Role::entity) {
            // Bodies usually list the keys in property order, so the next property is tried first.
            const std::vector<std::size_t>& order = cls_.property_order();
            std::size_t m;
            if (next_property_ < order.size() && cls_.members()[order[next_property_]].json_key == k)
                m = order[next_property_++];
            else m = index_.find(k);
            if (m != EntityClass::npos && !entity_.found[m]) {
                entity_.found[m] = true;
                target_ = m;
            }
        } else if (f.role == Role::follow) {
            if (!f.followed && cls_.members()[f.member].json_key == k) {
                f.followed = true;
                target_ = f.member;
            }
        } else if (f.role == Role::serialize) {
            std::string& out = json_of(f);
            if (!f.first) out += ',';
            f.first = false;
            append_json_string(out, k);
            out += ':';
        }
    }

    // Where a value that starts now goes: the property's slot, or nowhere (nullptr).
    Captured* destination(Kind kind) {
        const std::size_t m = std::exchange(target_, EntityClass::npos);
        if (frames_.empty()) {
            top_kind = kind;
            return nullptr;
        }
        Frame& f = frames_.back();
        if (f.role == Role::items && kind != Kind::object) non_object_item = true;
        if (f.role == Role::serialize && f.array) {
            if (!f.first) json_of(f) += ',';
            f.first = false;
        }
        if ((f.role == Role::entity || f.role == Role::follow) && m != EntityClass::npos) {
            Captured& slot = entity_.values[m];
            slot = Captured{};
            slot.kind = kind;
            return &slot;
        }
        return nullptr;
    }

    template <class F>
    bool scalar(Kind kind, F&& complete) {
        value_.kind = kind;
        value_.text.swap(scratch_);
        scratch_.clear();
        complete(value_);
        if (Captured* slot = destination(kind)) *slot = value_;
        else if (!frames_.empty() && frames_.back().role == Role::serialize)
            append_scalar(json_of(frames_.back()), value_);
        return true;
    }

    bool open(Kind kind) {
        const bool top = frames_.empty();
        const Frame parent = top ? Frame{Role::skip} : frames_.back();
        Captured* slot = destination(kind);
        Frame f{Role::skip, kind == Kind::array};
        if (top) {
            if (items_ ? kind == Kind::array : kind == Kind::object) f.role = items_ ? Role::items : Role::entity;
        } else if (parent.role == Role::items) {
            if (kind == Kind::object) f.role = Role::entity;
        } else if (parent.role == Role::serialize) {
            f = {Role::serialize, kind == Kind::array, parent.member};
            json_of(f) += kind == Kind::array ? '[' : '{';
        } else if (slot && kind == Kind::object) {
            const std::size_t m = static_cast<std::size_t>(slot - entity_.values.data());
            const ValueType type = cls_.members()[m].type;
            if (type == ValueType::text) {
                f = {Role::serialize, false, m};
                slot->text = "{";
            } else if (type == ValueType::guid) {
                f = {Role::follow, false, m};
            }
        }
        if (f.role == Role::entity) begin_entity();
        frames_.push_back(f);
        return true;
    }

    bool close(boost::json::error_code& ec) {
        const Frame f = frames_.back();
        frames_.pop_back();
        if (f.role == Role::serialize) json_of(f) += f.array ? ']' : '}';
        if (f.role == Role::entity && items_) {
            try {
                on_entity_(entity_);
            } catch (...) {
                failure = std::current_exception();
                ec = boost::json::error::exception;
                return false;
            }
        }
        return true;
    }
};

// Parses a body through `reader`; a text that is not JSON, or not an object or array at
// its top, fails with `status` and the reader's message. What the reader's entity
// handler threw travels on as it is.
void parse_body(std::string_view body, boost::json::basic_parser<EntityReader>& parser, int status) {
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (parser.handler().failure) std::rethrow_exception(parser.handler().failure);
    if (!ec && used != body.size()) ec = boost::json::error::extra_data;
    if (ec) {
        const std::string what = ec == boost::json::error::too_deep
                                     ? "JSON nests deeper than " + std::to_string(max_json_depth) + " levels"
                                     : "Invalid JSON: " + ec.message();
        throw EntityJsonError(status, what + " at position " + std::to_string(used));
    }
    const Kind top = parser.handler().top_kind;
    if (top != Kind::object && top != Kind::array)
        throw EntityJsonError(status, "Invalid JSON: the body must be a JSON object or array");
}

boost::json::parse_options body_options() {
    boost::json::parse_options options;
    options.max_depth = max_json_depth;
    return options;
}
std::string_view container_name(Kind k) { return k == Kind::object ? "TJsonObject" : "TJsonArray"; }

}  // namespace

void read_json(std::string_view body, TMVCActiveRecord& entity) {
    if (body.empty()) throw EntityJsonError(400, "Invalid body");
    boost::json::basic_parser<EntityReader> parser(body_options(), entity.entity_class(), false,
                                                   [](const CapturedEntity&) {});
    parse_body(body, parser, 400);
    const Kind top = parser.handler().top_kind;
    if (top != Kind::object)
        throw EntityJsonError(500, "Invalid JSON. Expected TJsonObject got " + std::string(container_name(top)));
    fill(entity, parser.handler().entity());
}

void read_json_items(std::string_view body, const EntityClass& cls,
                     const std::function<void(std::unique_ptr<TMVCActiveRecord>)>& each) {
    if (body.empty()) throw EntityJsonError(400, "Invalid body");
    std::exception_ptr unreadable;  // the first item that does not read
    boost::json::basic_parser<EntityReader> parser(body_options(), cls, true, [&](const CapturedEntity& captured) {
        if (unreadable) return;
        auto entity = cls.create();
        try {
            fill(*entity, captured);
        } catch (const EntityJsonError&) {
            unreadable = std::current_exception();
            return;
        }
        each(std::move(entity));
    });
    parse_body(body, parser, 500);
    const Kind top = parser.handler().top_kind;
    if (top != Kind::array)
        throw EntityJsonError(500, "Invalid JSON. Expected TJsonArray got " + std::string(container_name(top)));
    if (parser.handler().non_object_item)
        throw EntityJsonError(500, "Cannot deserialize non object type in " + cls.qualified_name() +
                                       ". [HINT] Move data structure to objects or use manual deserialization.");
    if (unreadable) std::rethrow_exception(unreadable);
}

}  // namespace tovrel::model
