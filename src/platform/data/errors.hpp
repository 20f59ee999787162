#pragma once
// Errors of the data-access layer. Every failure of a database, a driver or of the
// layer itself is thrown as one of these and carries the database's own message.
#include <string>

#include "platform/base/errors.hpp"

namespace tovrel::data {

// A misuse of the layer or a failure before the database was reached: an unknown
// parameter or field name, a missing connection definition, a closed dataset.
class EDatabaseError : public base::Exception {
public:
    using base::Exception::Exception;
    const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

// What kind of failure the engine reported; decides whether the physical connection
// may go back to the pool.
enum class DbErrorKind {
    statement,   // the statement failed; the connection is fine
    busy,        // the database stayed locked beyond the busy timeout
    connection,  // cannot connect, or the link or the database file broke
    spoiled,     // the session may be unsound (I/O, memory, a protocol error, an error no
                 // rule knows): the connection is closed, the other pooled ones stay
};

// A failure reported by the database engine or the driver.
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(const std::string& message, DbErrorKind kind = DbErrorKind::statement, std::string sqlstate = {},
                   long native_code = 0, bool time_limit = false)
        : EDatabaseError(message),
          kind_(kind),
          sqlstate_(std::move(sqlstate)),
          native_code_(native_code),
          time_limit_(time_limit) {}
    const char* ClassName() const noexcept override { return "EDBEngineError"; }
    DbErrorKind kind() const { return kind_; }
    const std::string& sqlstate() const { return sqlstate_; }  // ODBC: "42S02"; SQLite: empty
    long native_code() const { return native_code_; }          // SQLite: extended result code
    // The statement was stopped at its time limit, whatever became of its link then: it is
    // never run again.
    bool stopped_at_time_limit() const { return time_limit_; }

private:
    DbErrorKind kind_;
    std::string sqlstate_;
    long native_code_;
    bool time_limit_;
};

}  // namespace tovrel::data
