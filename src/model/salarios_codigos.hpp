/*
 * Maps table [Salarios_codigos], keyed by IdSalc; the columns that look like switches, such as
 * MostrarCode and FPis, are uint8 numbers, not booleans.
 */
#pragma once
// Salary codes.
#include "persistence/entity.hpp"

namespace Model::Salarios_codigos {

TOVREL_ENTITY(TSalarios_codigos, "Model.Salarios_codigos", "[Salarios_codigos]",
    key("IdSalc"),
    col("TipoSC",      uint8),
    col("Codigo",      int32),
    col("DescrSC",     text),
    col("CodigoEXT",   text),
    col("MostrarCode", uint8),
    col("FPis",        uint8),
    col("FDoc",        uint8),
    col("FData",       uint8),
    col("pCalc",       float32));

}  // namespace Model::Salarios_codigos
