/*
 * Maps table [Unidades], keyed by IdUni: two text columns and two small integer columns.
 */
#pragma once
// Units of measure.
#include "persistence/entity.hpp"

namespace Model::Unidades {

TOVREL_ENTITY(TUnidades, "Model.Unidades", "[Unidades]",
    key("IdUni"),
    col("Unidade",   text),
    col("Descricao", text),
    col("Multi",     int16),
    col("PKun",      uint8));

}  // namespace Model::Unidades
