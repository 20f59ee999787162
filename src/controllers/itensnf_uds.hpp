#pragma once
// What the shipping units' controller exposes beyond its routes.
#include <cstdint>
#include <functional>
#include <string>

#include "controllers/command.hpp"

namespace tovrel::controllers::shipping_units {

// The insert of POST "/nova_ud" with the random part of the new unit's barcode: it adds
// the unit only when no unit holds the same barcode, and answers the new key (NULL when
// it added none).
std::string new_unit_statement(std::int32_t random_part);

// The volume "idudv" names, held until the command ends (SQL Server: UPDLOCK, HOLDLOCK on
// its row, or on its key's range when it does not exist); answers 1 when it exists. A
// scrap holds it first, so a join into it waits for the scrap and then finds it gone;
// units made in it and its close are counted in turn.
const CommandStatement& volume_held();

// Draws the random part of a barcode, 1 to 999999. Calls are serialised.
using BarcodeDraw = std::function<std::int32_t()>;
// Puts `draw` in the place of the process's draw (an empty one restores it) and answers
// the one it replaced; tests make the draw repeat with it.
BarcodeDraw replace_barcode_draw(BarcodeDraw draw);

}  // namespace tovrel::controllers::shipping_units
