/*
 * Maps [CategFISC] to one entity that mixes integer codes, float figures and a boolean flag.
 */
#pragma once
// Fiscal product categories with their stock-cost settings.
#include "persistence/entity.hpp"

namespace Model::CategFISC {

// The uint8 members keep the low eight bits of a JSON integer, so Perf_Dias 365 becomes 109
// without an error; a float32 member instead refuses a value beyond its range.
TOVREL_ENTITY(TCategFISC, "Model.CategFISC", "[CategFISC]",
    key("IdCatFISC"),
    col("CodeCF",      int32),
    col("CategoriaF",  text),
    col("DescrCateg",  text),
    col("ClasseF",     float64),
    col("OrdemGRP",    int32),
    col("IdINICIAL",   float32),
    col("EstINICIAL",  float32),
    col("EstFINAL",    float32),
    col("IdFINAL",     float32),
    col("CompFINAL",   float32),
    col("Perf_Tipo",   uint8),
    col("Perf_Dias",   uint8),
    col("MostraIV",    boolean),
    col("IdCtaCF",     int32),
    col("TPMaterial",  uint8),
    col("Perf_Atraso", uint8),
    col("xCCi",        int32));

}  // namespace Model::CategFISC
