#include "platform/data/definition_runtime.hpp"

#include <algorithm>
#include <array>

#include "platform/data/backend.hpp"
#include "platform/data/connection_closer.hpp"
#include "platform/data/pool.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::data {
namespace {

// The long-statement slots ("MaxLongStatements", the wait limit "POOL_WaitTimeout"):
// statements waiting for a slot may hold the pool ("POOL_MaximumItems") but for the
// slots' share and a quarter kept for short statements.
std::size_t most_waiting_for_slots(const ConnectionSettings& s) {
    const auto pool = static_cast<std::size_t>(s.pool_maximum_items);
    const auto slots = static_cast<std::size_t>(s.max_long_statements);
    const std::size_t kept_for_short = std::max<std::size_t>(1, pool / 4);
    return pool > slots + kept_for_short ? pool - slots - kept_for_short : 0;
}

}  // namespace

DefinitionRuntime::DefinitionRuntime(std::shared_ptr<const ConnectionDef> def, ConnectionSettings settings)
    : def_(std::move(def)),
      settings_(std::move(settings)),
      file_(settings_.driver == Driver::sqlite ? data::embedded_file(settings_.database) : nullptr),
      long_statements_(def_->name, static_cast<std::size_t>(settings_.max_long_statements),
                       settings_.pool_wait_timeout(), most_waiting_for_slots(settings_)),
      pool_(std::make_unique<ConnectionPool>(*this)) {}

DefinitionRuntime::~DefinitionRuntime() = default;

std::unique_ptr<Lease> DefinitionRuntime::lease() {
    auto taken = pool_->take();
    return std::make_unique<Lease>(shared_from_this(), std::move(taken.connection), taken.pooled);
}

PoolStats DefinitionRuntime::pool_stats() { return pool_->stats(); }

Lease::~Lease() { runtime_->pool().give_back(std::move(conn_)); }

void Lease::reopen(std::optional<TFDTxIsolation> transaction) {
    first_contact_ = false;
    std::unique_ptr<PhysicalConnection> fresh = runtime_->pool().reopen();
    if (transaction) fresh->guarded([&] { fresh->begin_transaction(*transaction); });
    runtime_->pool().count_reopened();
    conn_.swap(fresh);
    close_elsewhere(std::move(fresh));  // the lost connection
}

std::unique_ptr<Lease> lease_connection(std::string_view def_name) {
    // The runtimes this thread leased from last, by definition name, as long as the
    // definitions stay the same: a lease then takes no process-wide lock to find its pool.
    // Not kept alive from here: a runtime whose definition was replaced closes its idle
    // connections once its last lease ends, whichever threads leased from it.
    struct Known {
        std::uint64_t generation = 0;
        std::string name;
        std::weak_ptr<DefinitionRuntime> runtime;
    };
    thread_local std::array<Known, 4> known;
    thread_local std::size_t replace_next = 0;
    FDManager& manager = FDManager::instance();
    const std::uint64_t generation = manager.generation();  // read before the lookup it vouches for
    for (Known& k : known)
        if (k.generation == generation && text::iequals_ascii(k.name, def_name))
            if (auto runtime = k.runtime.lock()) return runtime->lease();
    for (Known& k : known)
        if (k.generation != generation) k = Known{};  // runtimes of replaced definitions are let go
    auto runtime = manager.runtime(def_name);
    known[replace_next++ % known.size()] = Known{generation, std::string(def_name), runtime};
    return runtime->lease();
}

PoolStats pool_stats(const std::shared_ptr<const ConnectionDef>& def) {
    return FDManager::instance().runtime(def->name)->pool_stats();
}

}  // namespace tovrel::data
