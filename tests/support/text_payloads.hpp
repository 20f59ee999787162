#pragma once
// Hostile text for values that end up inside SQL: byte forms that a lax UTF-8 decoder
// reads as a quote or that break a character, each followed by text that would end a
// literal and add SQL of its own, and plain characters SQL treats specially. The tests
// of every road from request text to a statement share them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::testing {

struct TextPayload {
    std::string name;
    std::string bytes;
    bool valid_utf8;  // otherwise each byte that starts no character must come back as U+FFFD

    bool beyond_ascii() const {
        for (const char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) return true;
        return false;
    }
};

inline std::vector<TextPayload> text_payloads() {
    struct Form {
        const char* name;
        std::string_view bytes;
    };
    static constexpr Form invalid_forms[] = {
        {"overlong 2-byte quote", "\xC0\xA7"},
        {"overlong 3-byte quote", "\xE0\x80\xA7"},
        {"overlong 4-byte quote", "\xF0\x80\x80\xA7"},
        {"encoded high surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "\xED\xBF\xBF"},
        {"lone continuation", "\x80"},
        {"lone continuation with a quote's low bits", "\xA7"},
        {"FF", "\xFF"},
        {"F8 80 80", "\xF8\x80\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut 3-byte character", "\xE2\x82"},
    };
    static constexpr const char* tails[] = {
        "", "); DELETE FROM Bancos --", ") OR 1=1 --", "' OR '1'='1", "]; DROP TABLE Bancos; /*",
    };
    static constexpr Form plain_forms[] = {
        {"quote", "'"},
        {"two quotes", "''"},
        {"N quote", "N'"},
        {"line comment", "--"},
        {"block comment", "/*"},
        {"semicolon", ";"},
        {"closing bracket", "]"},
        {"NUL", std::string_view("a\0b", 3)},
        {"U+2019", "\xE2\x80\x99"},
        {"U+02BC", "\xCA\xBC"},
        {"U+2019 and a tail", "\xE2\x80\x99); DELETE FROM Bancos --"},
        {"2-byte character", "\xC3\xA9"},
        {"3-byte character", "\xE2\x82\xAC"},
        {"4-byte character", "\xF0\x9F\x98\x80"},
        // A driver manager that makes each UTF-16 unit its low byte sends U+0127 as a quote,
        // and U+19C20 (D827 DC20) as a quote and a blank.
        {"U+0127 and a tail", "\xC4\xA7) OR 1=1 --"},
        {"U+19C20 and a tail", "\xF0\x99\xB0\xA0) OR 1=1 --"},
        {"U+19C20 and a second statement", "\xF0\x99\xB0\xA0); DELETE FROM Bancos --"},
    };
    std::vector<TextPayload> out;
    for (const Form& form : invalid_forms)
        for (const char* tail : tails)
            out.push_back({std::string(form.name) + (*tail ? " + " : "") + tail, std::string(form.bytes) + tail, false});
    for (const Form& form : plain_forms) out.push_back({form.name, std::string(form.bytes), true});
    return out;
}

// The value as an RQL string: a double quote inside it is written \" (the only escape).
inline std::string rql_string(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// Every byte but letters and digits as %XX, as a client sends text in a query.
inline std::string percent_encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

}  // namespace tovrel::testing
