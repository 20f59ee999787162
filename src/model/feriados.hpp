/*
 * Maps [Feriados] rows, keyed by IdFeriado rather than by the datetime Feriado.
 */
#pragma once
// Holidays.
#include "persistence/entity.hpp"

namespace Model::Feriados {

TOVREL_ENTITY(TFeriados, "Model.Feriados", "[Feriados]",
    key("IdFeriado"),
    col("Feriado",   datetime),
    col("DescriFER", text),
    col("DiasUteis", uint8));

}  // namespace Model::Feriados
