/*
 * Maps [MarcaProduto]: the key IdMarca and one text column, Desc_Marca.
 */
#pragma once
// Product brands.
#include "persistence/entity.hpp"

namespace Model::MarcaProduto {

TOVREL_ENTITY(TMarcaProduto, "Model.MarcaProduto", "[MarcaProduto]",
    key("IdMarca"),
    col("Desc_Marca", text));

}  // namespace Model::MarcaProduto
