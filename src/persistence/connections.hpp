#pragma once
// The per-thread registry of named connections. Every database access of the active
// record runs on the calling thread's current connection; the request middleware
// (middleware.hpp) registers a fresh connection as each request thread's "default".
//
// Names are case-insensitive; an entry belongs to the thread that registered it, and
// no thread ever sees another thread's connections. A connection is registered by one
// thread at a time: registering one that another thread holds fails with std::logic_error
// "Connection registered by another thread", as does an entity that kept the connection
// (TMVCActiveRecord::GetConnection) used on another thread. A request thus keeps its
// connection on the thread it started on (see platform/http/event_loops.hpp for where a
// request may change threads).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovrel::data {
class TFDConnection;
}

namespace tovrel::persistence {

class IMVCActiveRecordConnections {
public:
    virtual ~IMVCActiveRecordConnections() = default;

    // Registers `connection` under `name` for the calling thread; with `owns` the registry
    // frees it on removal. A name the thread already registered fails with
    // "Duplicates not allowed" and changes nothing (an owned connection is then freed by
    // the caller, who still holds it). Registering "default" makes it the thread's current
    // connection unless the thread already has one.
    virtual void AddConnection(std::string_view name, data::TFDConnection* connection, bool owns) = 0;
    void AddDefaultConnection(data::TFDConnection* connection, bool owns) {
        AddConnection("default", connection, owns);
    }
    // A new, owned, unopened connection on a connection definition.
    virtual void AddConnection(std::string_view name, std::string_view connection_def_name) = 0;
    void AddDefaultConnection(std::string_view connection_def_name) { AddConnection("default", connection_def_name); }

    // Unregisters the thread's connection of that name (closing and freeing it when owned)
    // and clears the thread's current connection. An unknown name fails with
    // "Unknown connection %s" when `raise`.
    virtual void RemoveConnection(std::string_view name, bool raise_if_not_available = true) = 0;
    void RemoveDefaultConnection(bool raise_if_not_available = true) {
        RemoveConnection("default", raise_if_not_available);
    }

    virtual void SetCurrent(std::string_view name) = 0;
    void SetDefault() { SetCurrent("default"); }
    // The thread's current connection; none fails with EMVCActiveRecord
    // "No current connection for thread" (400) when `raise`, else gives null.
    virtual data::TFDConnection* GetCurrent(bool raise_if_not_available = true) const = 0;
    virtual std::string GetCurrentConnectionName(bool raise_if_not_available = false) const = 0;
    std::string GetCurrentBackend() const;
    // The calling thread's connection of that name, or "Unknown connection %s".
    virtual data::TFDConnection& GetByName(std::string_view name) const = 0;
};

// The process-wide registry, created on first use.
IMVCActiveRecordConnections& ActiveRecordConnectionsRegistry();

// The back-end name of a connection's database kind ("mssql" for SQL Server); a kind
// outside the known ones fails with EMVCActiveRecord "Unknown RDBMS Kind".
std::string GetBackEndByConnection(const data::TFDConnection& connection);
std::string_view backend_name_of_kind(int kind);

}  // namespace tovrel::persistence
