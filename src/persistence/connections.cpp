#include "persistence/connections.hpp"

#include <cassert>
#include <cstdio>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "persistence/errors.hpp"
#include "platform/text/ascii.hpp"
#include "platform/data/connection.hpp"
#include "platform/web/log.hpp"

namespace tovrel::persistence {

std::string_view backend_name_of_kind(int kind) {
    static constexpr std::string_view names[] = {
        "unknown",  "oracle", "mssql",      "msaccess", "mysql",    "db2",      "sqlanywhere", "advantage", "interbase",
        "firebird", "sqlite", "postgresql", "nexusdb",  "dataSnap", "informix", "teradata",    "mongodb",   "other"};
    if (kind < 0 || kind >= static_cast<int>(std::size(names))) throw EMVCActiveRecord("Unknown RDBMS Kind");
    return names[kind];
}

std::string GetBackEndByConnection(const data::TFDConnection& connection) {
    return std::string(backend_name_of_kind(static_cast<int>(connection.GetRDBMSKind())));
}

std::string IMVCActiveRecordConnections::GetCurrentBackend() const { return GetBackEndByConnection(*GetCurrent(true)); }

namespace {

[[noreturn]] void unknown_connection(std::string_view name) {
    throw std::runtime_error("Unknown connection " + std::string(name));
}

// A connection is registered by one thread at a time and used on that thread alone: the
// registry below is kept per thread, and an entity keeps the connection it first used.
[[noreturn]] void held_by_another_thread() { throw std::logic_error("Connection registered by another thread"); }

// A registered connection and whether the registry frees it.
struct TConnHolder {
    data::TFDConnection* Connection = nullptr;
    bool OwnsConnection = false;

    // Closes (when open) and frees an owned connection; a failure travels on after
    // the connection object is gone.
    void release() {
        if (!OwnsConnection) return;
        std::unique_ptr<data::TFDConnection> owned(Connection);
        Connection = nullptr;
        if (owned->Connected()) owned->Close();
    }
};

// The connections one thread registered, and the name of its current one. A request
// registers and removes its connection on its own thread, so they live with the thread:
// no lock, no key to build, no hashing per request. A thread has a few at most.
struct ThreadConnections {
    struct Entry {
        std::string name;  // lower case
        TConnHolder holder;
    };
    std::vector<Entry> entries;
    std::string current;  // lower case; meaningful with has_current
    bool has_current = false;

    Entry* find(std::string_view name) {
        for (Entry& e : entries)
            if (text::iequals_ascii(e.name, name)) return &e;
        return nullptr;
    }
    data::TFDConnection& by_name(std::string_view name) {
        Entry* e = find(name);
        if (!e) unknown_connection(name);
        assert(e->holder.Connection->held_by_this_thread() && "a registered connection on a thread that did not take it");
        return *e->holder.Connection;
    }
    bool lists(const data::TFDConnection* connection) const {
        for (const Entry& e : entries)
            if (e.holder.Connection == connection) return true;
        return false;
    }
};

// Connections still registered when a thread or the process ends are left alone: the
// data layer's pools they lease from may already be gone.
thread_local ThreadConnections this_thread;

class TMVCConnectionsRepository final : public IMVCActiveRecordConnections {
public:
    void AddConnection(std::string_view name, data::TFDConnection* connection, bool owns) override {
        ThreadConnections& mine = this_thread;
        if (mine.find(name)) throw std::runtime_error("Duplicates not allowed");
        if (!connection->take_for_this_thread()) held_by_another_thread();
        connection->SetTxIsolation(data::TFDTxIsolation::xiReadCommitted);
        auto& added = mine.entries.emplace_back(ThreadConnections::Entry{std::string(name), TConnHolder{connection, owns}});
        text::make_lower_ascii(added.name);
        if (added.name == "default" && !mine.has_current) {
            mine.current = added.name;
            mine.has_current = true;
        }
    }

    void AddConnection(std::string_view name, std::string_view connection_def_name) override {
        auto connection = std::make_unique<data::TFDConnection>(connection_def_name);
        AddConnection(name, connection.get(), true);
        static_cast<void>(connection.release());  // the registry owns it now
    }

    void RemoveConnection(std::string_view name, bool raise_if_not_available) override {
        ThreadConnections& mine = this_thread;
        ThreadConnections::Entry* entry = mine.find(name);
        if (!entry) {
            if (raise_if_not_available) unknown_connection(name);
            return;
        }
        TConnHolder holder = entry->holder;
        assert(holder.Connection->held_by_this_thread() && "a registered connection on a thread that did not take it");
        mine.entries.erase(mine.entries.begin() + (entry - mine.entries.data()));
        if (!mine.lists(holder.Connection)) holder.Connection->let_go();
        try {
            holder.release();
        } catch (const std::exception& e) {
            log_release_failure(e);
            throw;
        }
        mine.has_current = false;
    }

    void SetCurrent(std::string_view name) override {
        ThreadConnections& mine = this_thread;
        if (!mine.find(name)) unknown_connection(name);
        mine.current.assign(name);
        text::make_lower_ascii(mine.current);
        mine.has_current = true;
    }

    data::TFDConnection* GetCurrent(bool raise_if_not_available) const override {
        ThreadConnections& mine = this_thread;
        if (!mine.has_current) {
            if (raise_if_not_available) throw EMVCActiveRecord("No current connection for thread");
            return nullptr;
        }
        return &mine.by_name(mine.current);
    }

    std::string GetCurrentConnectionName(bool raise_if_not_available) const override {
        const ThreadConnections& mine = this_thread;
        if (mine.has_current) return mine.current;
        if (raise_if_not_available) throw EMVCActiveRecord("No current connection for thread");
        return {};
    }

    data::TFDConnection& GetByName(std::string_view name) const override { return this_thread.by_name(name); }

private:
    static void log_release_failure(const std::exception& e);
};

void TMVCConnectionsRepository::log_release_failure(const std::exception& e) {
    web::log::Error(std::string("ActiveRecord: ") + web::class_name_of(e) + " > " + e.what());
}

}  // namespace

IMVCActiveRecordConnections& ActiveRecordConnectionsRegistry() {
    static TMVCConnectionsRepository instance;  // created once, on first use
    return instance;
}

}  // namespace tovrel::persistence
