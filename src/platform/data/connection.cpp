#include "platform/data/connection.hpp"

#include <algorithm>

#include "platform/data/backend.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sql_markers.hpp"

namespace tovrel::data {

TFDConnection::TFDConnection() = default;

TFDConnection::TFDConnection(std::string_view connection_def_name) : def_name_(connection_def_name) {}

TFDConnection::~TFDConnection() {
    Close();
    // Queries that outlive their connection forget it.
    for (TFDQuery* q : queries_) q->connection_ = nullptr;
}

void TFDConnection::SetConnectionDefName(std::string_view name) {
    Close();
    def_name_ = name;
}

void TFDConnection::Open() {
    if (lease_) return;
    if (def_name_.empty()) throw EDatabaseError("Connection has no connection definition name");
    lease_ = lease_connection(def_name_);
}

void TFDConnection::Close() noexcept {
    if (!lease_) return;
    for (TFDQuery* q : queries_) q->Close();
    lease_.reset();  // rolls back an open transaction and gives the connection back
}

PhysicalConnection& TFDConnection::physical() {
    Open();
    return lease_->connection();
}

std::string_view TFDConnection::backend_name() const {
    return lease_ ? lease_->connection().backend_name() : std::string_view{};
}

void TFDConnection::StartTransaction() {
    PhysicalConnection& conn = physical();
    if (conn.in_transaction()) throw EDatabaseError("A transaction is already active on this connection");
    began_with_ = isolation_;
    try {
        conn.guarded([&] { conn.begin_transaction(began_with_); });
    } catch (const EDBEngineError& e) {
        if (!reopened_after(e, nullptr)) throw;
        PhysicalConnection& renewed = lease_->connection();
        renewed.guarded([&] { renewed.begin_transaction(began_with_); });
    }
}

void TFDConnection::Commit() {
    if (!InTransaction()) return;
    lease_->contacted();  // a commit once sent is never sent again
    PhysicalConnection& conn = lease_->connection();
    // Cursors still open on the transaction end with it.
    for (TFDQuery* q : queries_) q->Close();
    try {
        conn.guarded([&] { conn.commit(); });
    } catch (...) {
        if (conn.in_transaction()) {
            try {
                conn.rollback();
            } catch (...) { conn.mark_broken(); }
        }
        throw;
    }
}

void TFDConnection::Rollback() {
    if (!InTransaction()) return;
    lease_->contacted();
    PhysicalConnection& conn = lease_->connection();
    for (TFDQuery* q : queries_) q->Close();
    conn.guarded([&] { conn.rollback(); });
}

// A pooled connection whose link was lost while it sat idle fails the lease's first
// contact with the server; the call then runs once more on a new connection, when
// nothing of the lease can have taken effect (the embedded database has no link to lose:
// never there):
// - the call is the lease's first contact: no statement of the lease got an answer
//   before (which could have changed data or the session: SET, a temporary table) and
//   no commit or rollback was sent; a transaction's start is begun anew on the new one;
// - the call itself changes nothing (a transaction's start, a query that only reads),
//   or it runs inside a transaction that was never committed, which the server rolls
//   back with the lost connection: the transaction is begun anew and the call, its
//   first statement, runs in it. An autocommit write is never run again: the server
//   may have committed it before the link went.
// A statement stopped at its time limit is never run again, even when the link went with
// it (a driver that gives the link up when its cancel gets no answer): on a server that
// is only slow, it would be the heaviest statement run twice, at twice the wait.
bool TFDConnection::reopened_after(const EDBEngineError& failure, const std::string* statement) {
    if (!lease_) return false;  // no lease: nothing was sent
    Lease& lease = *lease_;
    const bool in_transaction = lease.connection().in_transaction();
    const bool may = failure.kind() == DbErrorKind::connection && !failure.stopped_at_time_limit() &&
                     lease.first_contact() && lease.connection().has_link() &&
                     (in_transaction || !statement || reads_only(*statement));
    lease.contacted();
    if (!may) return false;
    for (TFDQuery* q : queries_) q->Close();  // their statements go with the lost connection
    lease.reopen(in_transaction ? std::optional(began_with_) : std::nullopt);
    return true;
}

void TFDConnection::contacted() noexcept {
    if (lease_) lease_->contacted();
}

bool TFDConnection::InTransaction() const { return lease_ && lease_->connection().in_transaction(); }

void TFDConnection::attach(TFDQuery* query) {
    if (std::find(queries_.begin(), queries_.end(), query) == queries_.end()) queries_.push_back(query);
}

void TFDConnection::detach(TFDQuery* query) noexcept {
    queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

}  // namespace tovrel::data
