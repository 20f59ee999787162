/*
 * Maps [Conta_Obs] to one entity.
 */
#pragma once
// Accounting observations.
#include "persistence/entity.hpp"

namespace Model::Conta_Obs {

// RgCTAO reads GUID text with or without hyphens; JSON null leaves it unchanged, while a number is
// refused with status 500.
TOVREL_ENTITY(TConta_Obs, "Model.Conta_Obs", "[Conta_Obs]",
    key("IdCtaObs"),
    col("CodeCTAO",       text),
    col("Historico",      text),
    col("Cd_tipo",        text),
    col("Resp_modific",   text),
    col("Resp_criacao",   text),
    col("Dt_modificacao", datetime),
    col("Ativo",          boolean),
    col("RgCTAO",         guid));

}  // namespace Model::Conta_Obs
