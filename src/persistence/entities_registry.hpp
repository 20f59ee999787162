#pragma once
// The registry of entity classes and entity processors by URL segment. The service
// registers none and reads none; the registry stays for code that maps entities by URL.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/entity.hpp"

namespace tovrel::persistence {

// Serves the requests of one URL segment by itself.
class IMVCEntityProcessor {
public:
    virtual ~IMVCEntityProcessor() = default;
};

class IMVCEntitiesRegistry {
public:
    virtual ~IMVCEntitiesRegistry() = default;
    // The segment is lower-cased; an existing entry is replaced.
    virtual void AddEntity(std::string_view url_segment, const EntityClass& cls) = 0;
    // Added under the segment as given.
    virtual void AddEntityProcessor(std::string_view url_segment, std::shared_ptr<IMVCEntityProcessor> processor) = 0;
    // Looked up by the lower-cased segment.
    virtual const EntityClass* FindEntityClassByURLSegment(std::string_view url_segment) const = 0;
    virtual std::shared_ptr<IMVCEntityProcessor> FindProcessorByURLSegment(std::string_view url_segment) const = 0;
    virtual std::vector<std::string> GetEntities() const = 0;
};

// The process-wide registry, created on first use.
IMVCEntitiesRegistry& ActiveRecordMappingRegistry();

}  // namespace tovrel::persistence
