#pragma once
// Partner-group look-up rows.
#include "persistence/entity.hpp"

namespace Model::LK_Grupos {

TOVREL_ENTITY(TLK_Grupos, "Model.LK_Grupos", "[Grupos]",
    key("IdGrupo"),
    col("Sigla",   text),
    col("Grupo",   text));

}  // namespace Model::LK_Grupos
