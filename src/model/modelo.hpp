/*
 * Maps [Modelo] rows, keyed by IdMDL; OrdemMDL and TipoMDL are small unsigned numbers.
 */
#pragma once
// Product models.
#include "persistence/entity.hpp"

namespace Model::Modelo {

TOVREL_ENTITY(TModelo, "Model.Modelo", "[Modelo]",
    key("IdMDL"),
    col("OrdemMDL", uint8),
    col("NomeMDL",  text),
    col("TipoMDL",  uint8));

}  // namespace Model::Modelo
