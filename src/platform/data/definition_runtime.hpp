#pragma once
// The live side of one loaded connection definition: its settings as read once, its
// pool of physical connections, its long-statement slots and, on the embedded backend,
// the write-lock signal of its file and its shared writer.
//
// Lifetimes: the connection-definitions manager makes one runtime per definition when it
// loads them, and holds it until the definitions are loaded anew (or reset). Every lease
// holds its runtime too, so a runtime whose definition was replaced lives on until its
// last lease ends; then its idle connections, its shared writer and its slots go with it.
// Every part lives exactly as long as the runtime; nothing of it is shared with another
// definition but the state of its embedded database file (its write-lock signal and its
// translator, embedded_file.hpp): two definitions on one file wake each other's waiters
// and see each other's tables; it goes with the last runtime on the file.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/data/connection_defs.hpp"
#include "platform/data/connection_settings.hpp"
#include "platform/data/statement_slots.hpp"
#include "platform/data/embedded_file.hpp"

namespace tovrel::data {

class ConnectionPool;
class Lease;
struct PoolStats;

class DefinitionRuntime : public std::enable_shared_from_this<DefinitionRuntime> {
public:
    DefinitionRuntime(std::shared_ptr<const ConnectionDef> def, ConnectionSettings settings);
    ~DefinitionRuntime();
    DefinitionRuntime(const DefinitionRuntime&) = delete;
    DefinitionRuntime& operator=(const DefinitionRuntime&) = delete;

    const ConnectionDef& def() const noexcept { return *def_; }
    const std::string& name() const noexcept { return def_->name; }
    const ConnectionSettings& settings() const noexcept { return settings_; }

    // A physical connection: an idle pooled one when there is one, else a new one; waits
    // while POOL_MaximumItems are in use. The lease holds this runtime.
    std::unique_ptr<Lease> lease();
    PoolStats pool_stats();
    ConnectionPool& pool() noexcept { return *pool_; }

    StatementSlots& long_statements() noexcept { return long_statements_; }
    // The embedded database file and its write-lock signal (SQLite definitions only).
    EmbeddedFile& embedded_file() noexcept { return *file_; }
    WriteLockSignal& write_lock_released() noexcept { return file_->write_lock_released(); }

    // What the backend shares among the definition's connections (the embedded backend:
    // its shared writer), made by the first connection that asks for it. It lives as long
    // as the runtime, after the pool's connections and before the slots and the file.
    template <class T>
    T& backend_shared(const std::function<std::shared_ptr<T>()>& make) {
        std::call_once(backend_shared_made_, [&] { backend_shared_ = make(); });
        return *static_cast<T*>(backend_shared_.get());
    }

private:
    const std::shared_ptr<const ConnectionDef> def_;
    const ConnectionSettings settings_;
    // Destroyed in reverse order: the pool's connections first (they use all the rest),
    // then the backend's shared part (whose writer uses the slots and the file's signal).
    std::shared_ptr<EmbeddedFile> file_;
    StatementSlots long_statements_;
    std::once_flag backend_shared_made_;
    std::shared_ptr<void> backend_shared_;
    std::unique_ptr<ConnectionPool> pool_;
};

}  // namespace tovrel::data
