/*
 * Maps the [Família] table to a record class keyed by IdCatFAM.
 */
#pragma once
// Product families.
#include "persistence/entity.hpp"

namespace Model::Familia {

// PreverFM is uint8 while ShowIV is boolean.
TOVREL_ENTITY(TFamilia, "Model.Familia", "[Família]",
    key("IdCatFAM"),
    col("Familia",  text),
    col("CCredf",   text),
    col("CDredf",   text),
    col("PreverFM", uint8),
    col("CodeFM",   int32),
    col("ShowIV",   boolean));

}  // namespace Model::Familia
