// The shared writer of a definition: its writes outside a transaction, committed in groups.
#include "platform/data/sqlite_backend.hpp"

namespace tovrel::data {

// The writes of one definition outside a transaction, committed in groups on a connection
// of their own. One connection runs them all: each leader's own connection would find
// the file changed by the last group's leader and read its pages anew.
class SharedWriter final : private CommitGroup::Leader {
public:
    explicit SharedWriter(DefinitionRuntime& runtime) : runtime_(runtime) {}

    void run(GroupWrite& write) { group_.run(write, *this); }

private:
    void begin_group(Clock::time_point give_up_at) override {
        if (writer_ && writer_->broken()) writer_.reset();  // closing rolls back whatever it held
        if (!writer_) writer_ = std::make_unique<SqliteConnection>(runtime_, true);
        writer_->guarded([&] { writer_->begin_immediate(give_up_at); });
    }
    bool lock_stayed_taken(const std::exception_ptr& failure) override {
        try {
            std::rethrow_exception(failure);
        } catch (const EDBEngineError& e) { return e.kind() == DbErrorKind::busy; } catch (...) {
            return false;
        }
    }
    // Writes into the member's statement and connection: see GroupWrite for the hand-off.
    void run_member(CommitGroup::Member& member) override {
        auto& write = static_cast<GroupWrite&>(member);
        writer_->guarded([&] {
            std::unique_ptr<StatementHandle> same;
            try {
                same = writer_->acquire(write.origin->text_);
            } catch (const EDBEngineError&) {
                // Prepared against the schema the writer last read: another connection
                // may have changed it since (a table made anew), which SQLite checks only
                // once a statement runs. Read it again and prepare once more.
                writer_->check_schema();
                same = writer_->acquire(write.origin->text_);
            }
            // The writer stands in for the caller's connection, whose last inserted key a
            // later batch may ask for (SCOPE_IDENTITY()): it starts from that key and
            // hands back its own.
            sqlite3* const own = write.origin->conn_.db();
            sqlite3_set_last_insert_rowid(writer_->db(), sqlite3_last_insert_rowid(own));
            write.origin->take_result_of(*same->operator->(), *write.params);
            sqlite3_set_last_insert_rowid(own, sqlite3_last_insert_rowid(writer_->db()));
        });
    }
    bool group_open() const override { return writer_ && writer_->in_transaction(); }
    void commit_group() override {
        writer_->guarded([&] { writer_->commit_kept(); });
    }
    std::exception_ptr copy_for_member(const std::exception_ptr& failure) override {
        try {
            std::rethrow_exception(failure);
        } catch (const EDBEngineError& e) {  // made anew from its parts: copies would share the text
            return std::make_exception_ptr(EDBEngineError(e.Message(), e.kind(), e.sqlstate(), e.native_code()));
        } catch (const EDatabaseError& e) {
            return std::make_exception_ptr(EDatabaseError(e.Message()));
        } catch (const std::exception& e) {
            return std::make_exception_ptr(EDBEngineError(std::string(errors::message_of(e))));
        } catch (...) { return failure; }
    }
    void abandon_group() noexcept override {
        if (!writer_) return;
        try {
            writer_->rollback();
        } catch (...) { writer_->mark_broken(); }
    }

    DefinitionRuntime& runtime_;  // which owns this writer
    CommitGroup group_;
    std::unique_ptr<SqliteConnection> writer_;  // used by the leading thread only
};

void SqliteConnection::run_in_group(GroupWrite& write) { shared_writer_->run(write); }

// One writer per definition, made by its first connection that writes and kept by its
// runtime: writers of one definition share its settings (foreign keys, time limits), so
// one connection may run all their writes.
SharedWriter& shared_writer_of(DefinitionRuntime& runtime) {
    return runtime.backend_shared<SharedWriter>([&] { return std::make_shared<SharedWriter>(runtime); });
}

bool SqliteStatement::execute_in_group(const TFDParams& params) {
    GroupWrite write;
    write.origin = this;
    write.params = &params;
    write.wait_until = Clock::now() + std::chrono::milliseconds(std::max(conn_.busy_timeout_ms(), 0));
    conn_.run_in_group(write);
    return written_rows_.has_value();
}

void SqliteStatement::take_result_of(PreparedStatement& same, const TFDParams& params) {
    written_rows_.reset();
    const bool has_result = same.execute(params) && result_;
    WrittenRows written;
    if (has_result) {
        while (same.fetch()) {
            auto& row = written.rows.emplace_back(columns_.size());
            for (std::size_t i = 0; i < row.size() && i < same.column_count(); ++i) same.read(i, row[i]);
        }
        for (std::size_t i = 0; i < columns_.size() && i < same.column_count(); ++i)
            columns_[i].type = same.column_type(i);
    }
    rows_affected_ = same.rows_affected();  // a write that returns rows counts them once they are read
    if (!has_result) return;
    started_ = true;
    written_rows_ = std::move(written);
}

}  // namespace tovrel::data
