/*
 * Maps [CategEQP] to an entity with a key and one text column.
 */
#pragma once
// Equipment categories.
#include "persistence/entity.hpp"

namespace Model::CategEQP {

TOVREL_ENTITY(TCategEQP, "Model.CategEQP", "[CategEQP]",
    key("IdCatEQP"),
    col("GrupoEQP", text));

}  // namespace Model::CategEQP
