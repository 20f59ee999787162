#pragma once
// Standard invoice notes.
#include "persistence/entity.hpp"

namespace Model::Notas_Obs {

TOVREL_ENTITY(TNotas_Obs, "Model.Notas_Obs", "[Notas_Obs]",
    key("IdNObs"),
    col("CodeNFO", text),
    col("Obs",     text));

}  // namespace Model::Notas_Obs
