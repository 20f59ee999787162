#pragma once
// TMVCFieldMap: how one mapped member of an entity class is named in RQL and in SQL.
// The compiler names columns only through it; the active record builds it per class.
#include <string>
#include <vector>

namespace tovrel::rql {

struct TMVCFieldMap {
    std::string InstanceFieldName;  // member name without its leading "f", lower-cased
    std::string DatabaseFieldName;  // column name as declared
    std::string Alias;              // JSON key when it differs from InstanceFieldName, else empty
};

// One entity class's mapping: the key entry first, when the class has a key.
using TMVCFieldMaps = std::vector<TMVCFieldMap>;

}  // namespace tovrel::rql
