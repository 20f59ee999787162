/*
 * Maps table [Setores], keyed by IdSetor, with two int32 columns beside the text one.
 */
#pragma once
// Sectors.
#include "persistence/entity.hpp"

namespace Model::Setores {

TOVREL_ENTITY(TSetores, "Model.Setores", "[Setores]",
    key("IdSetor"),
    col("IdCCusto", int32),
    col("Setor",    text),
    col("SeqSetor", int32));

}  // namespace Model::Setores
