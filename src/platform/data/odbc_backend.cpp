#include "platform/data/backend.hpp"

namespace tovrel::data {

std::unique_ptr<PhysicalConnection> open_odbc_connection(const ConnectionDef& def) {
    throw EDatabaseError("ODBC backend not built yet for [" + def.name + "]");
}

}  // namespace tovrel::data
