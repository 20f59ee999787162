#include "persistence/connections.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

#include "persistence/errors.hpp"
#include "platform/text/ascii.hpp"
#include "platform/data/connection.hpp"
#include "platform/web/log.hpp"

namespace tovrel::persistence {

std::uint32_t current_thread_id() {
    static thread_local const std::uint32_t id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

std::string connection_key(std::uint32_t thread_id, std::string_view name) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%10.10u::", thread_id);
    return prefix + text::to_lower_ascii(name);
}

std::string_view backend_name_of_kind(int kind) {
    static constexpr std::string_view names[] = {
        "unknown", "oracle", "mssql",  "msaccess", "mysql",    "db2",      "sqlanywhere", "advantage", "interbase",
        "firebird", "sqlite", "postgresql", "nexusdb", "dataSnap", "informix", "teradata",    "mongodb",   "other"};
    if (kind < 0 || kind >= static_cast<int>(std::size(names))) throw EMVCActiveRecord("Unknown RDBMS Kind");
    return names[kind];
}

std::string GetBackEndByConnection(const data::TFDConnection& connection) {
    return std::string(backend_name_of_kind(static_cast<int>(connection.GetRDBMSKind())));
}

std::string IMVCActiveRecordConnections::GetCurrentBackend() const {
    return GetBackEndByConnection(*GetCurrent(true));
}

namespace {

[[noreturn]] void unknown_connection(std::string_view name) {
    throw std::runtime_error("Unknown connection " + std::string(name));
}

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

class TMVCConnectionsRepository final : public IMVCActiveRecordConnections {
public:
    // Connections still registered when the process ends are left alone: the data
    // layer's pools they lease from may already be gone.
    ~TMVCConnectionsRepository() override = default;

    void AddConnection(std::string_view name, data::TFDConnection* connection, bool owns) override {
        const std::string lower = text::to_lower_ascii(name);
        const std::uint32_t thread = current_thread_id();
        connection->SetTxIsolation(data::TFDTxIsolation::xiReadCommitted);
        Shard& shard = shard_of(thread);
        std::unique_lock lock(shard.mrew);
        if (!shard.connections.emplace(connection_key(thread, lower), TConnHolder{connection, owns}).second)
            throw std::runtime_error("Duplicates not allowed");
        if (lower == "default") shard.current_by_thread.try_emplace(thread, lower);
    }

    void AddConnection(std::string_view name, std::string_view connection_def_name) override {
        auto connection = std::make_unique<data::TFDConnection>(connection_def_name);
        AddConnection(name, connection.get(), true);
        connection.release();  // the registry owns it now
    }

    void RemoveConnection(std::string_view name, bool raise_if_not_available) override {
        const std::uint32_t thread = current_thread_id();
        const std::string key = connection_key(thread, name);
        Shard& shard = shard_of(thread);
        std::unique_lock lock(shard.mrew);
        auto it = shard.connections.find(key);
        if (it == shard.connections.end()) {
            if (raise_if_not_available) unknown_connection(name);
            return;
        }
        TConnHolder holder = it->second;
        shard.connections.erase(it);
        try {
            holder.release();
        } catch (const std::exception& e) {
            log_release_failure(e);
            throw;
        }
        shard.current_by_thread.erase(thread);
    }

    void SetCurrent(std::string_view name) override {
        const std::uint32_t thread = current_thread_id();
        const std::string lower = text::to_lower_ascii(name);
        Shard& shard = shard_of(thread);
        std::unique_lock lock(shard.mrew);
        if (!shard.connections.contains(connection_key(thread, lower))) unknown_connection(name);
        shard.current_by_thread.insert_or_assign(thread, lower);
    }

    data::TFDConnection* GetCurrent(bool raise_if_not_available) const override {
        const std::uint32_t thread = current_thread_id();
        const Shard& shard = shard_of(thread);
        std::shared_lock lock(shard.mrew);
        const auto current = shard.current_by_thread.find(thread);
        if (current == shard.current_by_thread.end()) {
            if (raise_if_not_available) throw EMVCActiveRecord("No current connection for thread");
            return nullptr;
        }
        return &by_name_locked(shard, thread, current->second);
    }

    std::string GetCurrentConnectionName(bool raise_if_not_available) const override {
        const std::uint32_t thread = current_thread_id();
        const Shard& shard = shard_of(thread);
        std::shared_lock lock(shard.mrew);
        const auto current = shard.current_by_thread.find(thread);
        if (current != shard.current_by_thread.end()) return current->second;
        if (raise_if_not_available) throw EMVCActiveRecord("No current connection for thread");
        return {};
    }

    data::TFDConnection& GetByName(std::string_view name) const override {
        const std::uint32_t thread = current_thread_id();
        const Shard& shard = shard_of(thread);
        std::shared_lock lock(shard.mrew);
        return by_name_locked(shard, thread, name);
    }

private:
    // Callers hold the lock (shared or exclusive); a standard shared mutex must not be
    // taken twice by one thread, so lookups below never lock.
    struct Shard;
    static data::TFDConnection& by_name_locked(const Shard& shard, std::uint32_t thread, std::string_view name) {
        const auto it = shard.connections.find(connection_key(thread, name));
        if (it == shard.connections.end()) unknown_connection(name);
        return *it->second.Connection;
    }

    static void log_release_failure(const std::exception& e);

    // The tables are split by thread: every operation reads and writes the calling
    // thread's entries only, so threads in different shards never wait for each other
    // (one shared lock made every request of every thread queue on it twice).
    struct alignas(64) Shard {
        mutable std::shared_mutex mrew;
        std::unordered_map<std::string, TConnHolder> connections;
        std::unordered_map<std::uint32_t, std::string> current_by_thread;
    };
    static constexpr std::size_t shard_count = 64;
    Shard& shard_of(std::uint32_t thread) { return shards_[thread % shard_count]; }
    const Shard& shard_of(std::uint32_t thread) const { return shards_[thread % shard_count]; }
    std::array<Shard, shard_count> shards_;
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
