#pragma once
// Brazilian states with their ICMS rates.
#include "persistence/entity.hpp"

namespace Model::Estados {

// The key member is declared last; its property comes first.
TOVREL_ENTITY(TEstados, "Model.Estados", "[Estados]",
    col("IdMK",               int32),
    col("Estado",             text),
    col("NomeEstado",         text),
    col("ICMS",               int16),
    col("GNT",                uint8),
    col("ICMS_compra",        float32),
    col("PIcm",               float32),
    col("P_SubstMVA",         float32),
    col("P_SubstAI",          float32),
    col("PReducao",           float32),
    col("Nfe_FCP",            float32),
    col("Nfe_FCP_BaseLegal",  text),
    col("Nfe_pICMSInterPart", float32),
    key("IdUF").property_first());

}  // namespace Model::Estados
