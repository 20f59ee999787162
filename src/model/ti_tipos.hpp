/*
 * Maps table [TI_Tipos], keyed by IdTipo; CodeT and CodeD are plain int32 columns, not part of the
 * key.
 */
#pragma once
// IT incident types.
#include "persistence/entity.hpp"

namespace Model::TI_Tipos {

TOVREL_ENTITY(TTI_Tipos, "Model.TI_Tipos", "[TI_Tipos]",
    key("IdTipo"),
    col("CodeT",     int32),
    col("Titulo",    text),
    col("Tipo",      text),
    col("Modo",      uint8),
    col("Seguranca", uint8),
    col("Risco",     uint8),
    col("CodeD",     int32),
    col("Gestores",  text));

}  // namespace Model::TI_Tipos
