#pragma once
// What the shipping units' controller exposes beyond its routes.
#include <cstdint>
#include <string>

namespace tovrel::controllers::shipping_units {

// The insert of POST "/nova_ud" with the random part of the new unit's barcode.
std::string new_unit_statement(std::int32_t random_part);

}  // namespace tovrel::controllers::shipping_units
