/*
 * Maps the [Plantas] table to a record class keyed by IdPess.
 */
#pragma once
// The company's own plants.
#include "persistence/entity.hpp"

namespace Model::Plantas {

// Ativa and Cancelado are separate booleans and Ativou is text; the mapping does not tie them
// together, so code that changes one must consider the others.
TOVREL_ENTITY(TPlantas, "Model.Plantas", "[Plantas]",
    key("IdPess"),
    col("IdGrupo",      int32),
    col("Ativou",       text),
    col("TipoTAXA",     uint8),
    col("MR",           text),
    col("MARCA",        text),
    col("Razao",        text),
    col("CNPJ",         text),
    col("InscricaoEST", text),
    col("InscricaoM",   text),
    col("InscricaoCCM", text),
    col("Ativa",        boolean),
    col("Filial",       boolean),
    col("Cancelado",    boolean));

}  // namespace Model::Plantas
