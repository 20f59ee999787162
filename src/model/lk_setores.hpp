/*
 * Maps [Setores] look-up rows; the column LK_Texto is held in a member named fLKTexto.
 */
#pragma once
// Sector look-up rows.
#include "persistence/entity.hpp"

namespace Model::LK_Setores {

TOVREL_ENTITY(TLK_Setores, "Model.LK_Setores", "[Setores]",
    key("IdSetor"),
    col("Setor",    text),
    col("LK_Texto", text).member("fLKTexto"));

}  // namespace Model::LK_Setores
