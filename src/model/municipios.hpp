/*
 * Maps the [Municipios] table and its page-count row.
 */
#pragma once
// Municipalities with their IBGE codes.
#include "persistence/entity.hpp"

namespace Model::Municipios {

// The state appears twice, as the text MUN_UF and the number iduf; the mapping does not keep the
// two in step.
TOVREL_ENTITY(TMunicipios, "Model.Municipios", "[Municipios]",
    key("IdMun"),
    col("MUN_IBGE", text),
    col("MUN_NOME", text),
    col("MUN_UF",   text),
    col("MUN_DAC",  text),
    col("iduf",     int32),
    col("Capital",  int32),
    col("BACEN",    int32));

TOVREL_ENTITY(TMunicipios_NPages, "Model.Municipios", "[Municipios]",
    col("NPages", int32));

}  // namespace Model::Municipios
