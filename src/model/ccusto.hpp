/*
 * Maps [CCusto] to one entity.
 */
#pragma once
// Cost centres.
#include "persistence/entity.hpp"

namespace Model::CCusto {

// Rateio accepts a JSON boolean, a short integer (nonzero is true) or "true"/"false" text.
TOVREL_ENTITY(TCCusto, "Model.CCusto", "[CCusto]",
    key("IdCCusto"),
    col("OrdemCC",     int16),
    col("Centro",      text),
    col("Rateio",      boolean),
    col("TaxaH",       float32),
    col("SGrupo",      uint8),
    col("Consumo_dia", float32));

}  // namespace Model::CCusto
