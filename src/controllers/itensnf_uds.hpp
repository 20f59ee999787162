#pragma once
// What the shipping units' controller exposes beyond its routes.
#include <cstdint>
#include <functional>
#include <string>

namespace tovrel::controllers::shipping_units {

// The insert of POST "/nova_ud" with the random part of the new unit's barcode: it adds
// the unit only when no unit holds the same barcode, and answers the new key (NULL when
// it added none).
std::string new_unit_statement(std::int32_t random_part);

// Draws the random part of a barcode, 1 to 999999. Calls are serialised.
using BarcodeDraw = std::function<std::int32_t()>;
// Puts `draw` in the place of the process's draw (an empty one restores it) and answers
// the one it replaced; tests make the draw repeat with it.
BarcodeDraw replace_barcode_draw(BarcodeDraw draw);

}  // namespace tovrel::controllers::shipping_units
