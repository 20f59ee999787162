/*
 * Keeps two maps by URL segment, one of entity classes and one of processors, behind a single
 * reader-writer lock: lookups share it, additions take it alone.
 */
#include "persistence/entities_registry.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/text/ascii.hpp"

namespace tovrel::persistence {
namespace {

class TMVCEntitiesRegistry final : public IMVCEntitiesRegistry {
public:
    // Only the address of `cls` is stored, so the class object must outlive its entry.
    void AddEntity(std::string_view url_segment, const EntityClass& cls) override {
        std::unique_lock lock(lock_);
        entities_.insert_or_assign(text::to_lower_ascii(url_segment), &cls);
    }
    // emplace leaves an existing entry alone: the first processor under a segment stays, unlike
    // AddEntity, which replaces.
    void AddEntityProcessor(std::string_view url_segment, std::shared_ptr<IMVCEntityProcessor> processor) override {
        std::unique_lock lock(lock_);
        processors_.emplace(std::string(url_segment), std::move(processor));
    }
    const EntityClass* FindEntityClassByURLSegment(std::string_view url_segment) const override {
        std::shared_lock lock(lock_);
        const auto it = entities_.find(text::to_lower_ascii(url_segment));
        return it == entities_.end() ? nullptr : it->second;
    }
    // Returns a shared_ptr copied under the lock, so the processor stays alive for the caller
    // after the lock is released.
    std::shared_ptr<IMVCEntityProcessor> FindProcessorByURLSegment(std::string_view url_segment) const override {
        std::shared_lock lock(lock_);
        const auto it = processors_.find(text::to_lower_ascii(url_segment));
        return it == processors_.end() ? nullptr : it->second;
    }
    // Lists entity segments only, not processors, in lower case and in the map's sorted order.
    std::vector<std::string> GetEntities() const override {
        std::shared_lock lock(lock_);
        std::vector<std::string> segments;
        for (const auto& [segment, cls] : entities_) segments.push_back(segment);
        return segments;
    }

private:
    mutable std::shared_mutex lock_;
    std::map<std::string, const EntityClass*> entities_;
    std::map<std::string, std::shared_ptr<IMVCEntityProcessor>> processors_;
};

}  // namespace

// Initialisation of a local static is thread-safe, so simultaneous first calls get the same
// registry.
IMVCEntitiesRegistry& ActiveRecordMappingRegistry() {
    static TMVCEntitiesRegistry instance;
    return instance;
}

}  // namespace tovrel::persistence
