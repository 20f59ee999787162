/*
 * Maps [Paises] rows, keyed by IdPais; BACEN is an ordinary column.
 */
#pragma once
// Countries.
#include "persistence/entity.hpp"

namespace Model::Paises {

TOVREL_ENTITY(TPaises, "Model.Paises", "[Paises]",
    key("IdPais"),
    col("BACEN",  int32),
    col("PAIS",   text),
    col("SIGLA",  text));

}  // namespace Model::Paises
