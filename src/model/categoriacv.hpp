/*
 * Maps CategoriaCV to one entity.
 */
#pragma once
// Customer and supplier categories.
#include "persistence/entity.hpp"

namespace Model::CategoriaCV {

// The two uint8 flags take 0 or 1; JSON true is refused with status 400.
TOVREL_ENTITY(TCategoriaCV, "Model.CategoriaCV", "CategoriaCV",
    key("IdCtg"),
    col("Categ",             text),
    col("Nome_categoria",    text),
    col("Nega_Laudo",        uint8),
    col("Exige_Carteirinha", uint8));

}  // namespace Model::CategoriaCV
