/*
 * Maps [Conta_NatFin] to an entity with a key and two text columns.
 */
#pragma once
// Financial natures.
#include "persistence/entity.hpp"

namespace Model::Conta_NatFin {

TOVREL_ENTITY(TConta_NatFin, "Model.Conta_NatFin", "[Conta_NatFin]",
    key("IdCNT"),
    col("NaturezaFin", text),
    col("CDredf",      text));

}  // namespace Model::Conta_NatFin
