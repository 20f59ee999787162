#pragma once
// What the end-to-end test programs share: statements on the server's database, the
// JSON of its answers, and clients released together. A malformed answer fails the test and reads as an empty result,
// so one bad answer does not end the whole test.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdint>
#include <exception>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/controllers_server.hpp"

namespace tovrel::e2e {

// The server of this test program, started on first use.
inline ControllersServer& server() { return ControllersServer::instance(); }

// Runs one statement on the server's database: the first column of its first row, as text.
inline std::string sql(std::string_view statement) { return server().query_scalar(statement); }
// The same, read as an integer (counts, keys).
inline std::int64_t sql_integer(std::string_view statement) { return std::stoll(sql(statement)); }

// The body as JSON; a body that is not JSON fails the test and reads as an empty list.
inline boost::json::value parse(const HttpReply& reply) {
    try {
        return boost::json::parse(reply.body);
    } catch (const std::exception&) {
        ADD_FAILURE() << "not JSON: " << reply.body.substr(0, 500);
        return boost::json::object{{"data", boost::json::array{}}};
    }
}

// The "data" array of an answer, whatever its status; an answer without one fails the test.
inline boost::json::array data_rows(const HttpReply& reply) {
    try {
        return boost::json::parse(reply.body).at("data").as_array();
    } catch (const std::exception&) {
        ADD_FAILURE() << "no data array: " << reply.body.substr(0, 500);
        return {};
    }
}

// The "data" array of an answer that must have status 200.
inline boost::json::array rows_of(const HttpReply& reply) {
    EXPECT_EQ(reply.status, 200);
    return data_rows(reply);
}

// The "data" array of a GET that must answer 200.
inline boost::json::array get_rows(std::string_view target) { return rows_of(server().get(target)); }

// The text of a string value; null, the absence of a text, reads as "". Any other kind of
// value fails the test.
inline std::string text_of(const boost::json::value& v) { return v.is_null() ? "" : std::string(v.as_string()); }

// A number of an answer, whatever JSON kind holds it; a value that is no number throws.
inline double number(const boost::json::value& v) { return v.to_number<double>(); }
// A whole number of an answer (keys, counts); a fraction or a value that is no number throws.
inline std::int64_t integer(const boost::json::value& v) { return v.to_number<std::int64_t>(); }

// How the answer of a hand-built list starts when its statement fails; the statement as
// far as it was assembled follows.
inline const std::string failure_prefix = "Erro desconhecido SQL:";

// One key of every row, comma separated as the database's group_concat writes them: text
// as it is, any other value (null too) as JSON.
inline std::string joined_column(const boost::json::array& rows, std::string_view key) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out += ',';
        const auto& v = row.at(key);
        out += v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
    }
    return out;
}

// The "message" of an error answer, empty when there is none; a body that is not JSON
// fails the test.
inline std::string error_message(const HttpReply& reply) {
    const auto v = parse(reply);
    return v.is_object() && v.as_object().contains("message") ? std::string(v.at("message").as_string()) : "";
}

// The same for answers whose body may be no JSON at all (then empty, and no failure).
inline std::string error_message_unchecked(const HttpReply& reply) {
    try {
        return std::string(boost::json::parse(reply.body).at("message").as_string());
    } catch (const std::exception&) { return {}; }
}

// Runs `client(0)` .. `client(clients - 1)` on threads of their own, released together
// once every thread has started (as terminals that send at the same moment), and
// returns when all have ended.
template <class Client>
void released_together(int clients, Client&& client) {
    std::latch start(clients);
    std::vector<std::thread> threads;
    threads.reserve(clients);
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            client(i);
        });
    for (auto& t : threads) t.join();
}

}  // namespace tovrel::e2e
