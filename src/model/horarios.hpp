/*
 * Maps [Horários] rows, each with a datetime Inicio and Fim and a float64 TipoH.
 */
#pragma once
// Working hours.
#include "persistence/entity.hpp"

namespace Model::Horarios {

TOVREL_ENTITY(THorarios, "Model.Horarios", "[Horários]",
    key("IdHora"),
    col("Inicio",  datetime),
    col("Fim",     datetime),
    col("Horario", text),
    col("TipoH",   float64));

}  // namespace Model::Horarios
