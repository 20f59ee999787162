#include "platform/data/connection.hpp"

#include <algorithm>

#include "platform/data/backend.hpp"
#include "platform/data/query.hpp"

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
    conn.guarded([&] { conn.begin_transaction(isolation_); });
}

void TFDConnection::Commit() {
    if (!InTransaction()) return;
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
    PhysicalConnection& conn = lease_->connection();
    for (TFDQuery* q : queries_) q->Close();
    conn.guarded([&] { conn.rollback(); });
}

bool TFDConnection::InTransaction() const { return lease_ && lease_->connection().in_transaction(); }

void TFDConnection::attach(TFDQuery* query) {
    if (std::find(queries_.begin(), queries_.end(), query) == queries_.end()) queries_.push_back(query);
}

void TFDConnection::detach(TFDQuery* query) noexcept {
    queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

}  // namespace tovrel::data
