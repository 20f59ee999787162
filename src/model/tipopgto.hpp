/*
 * Maps table [TipoPGTO], keyed by IdTPgto; MostrarP is an int16, not a boolean.
 */
#pragma once
// Payment types.
#include "persistence/entity.hpp"

namespace Model::TipoPGTO {

TOVREL_ENTITY(TTipoPGTO, "Model.TipoPGTO", "[TipoPGTO]",
    key("IdTPgto"),
    col("TipoP",    text),
    col("MostrarP", int16),
    col("FlagD",    int32));

}  // namespace Model::TipoPGTO
