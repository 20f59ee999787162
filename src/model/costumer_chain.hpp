/*
 * Maps [Costumer_Chain] to an entity with a key and one text column.
 */
#pragma once
// Customer chains.
#include "persistence/entity.hpp"

namespace Model::Costumer_Chain {

TOVREL_ENTITY(TCostumer_Chain, "Model.Costumer_Chain", "[Costumer_Chain]",
    key("IdCChain"),
    col("CostumerChain", text));

}  // namespace Model::Costumer_Chain
