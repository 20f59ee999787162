/*
 * Maps [Moedas] rows; UFator is float64, wider than the float32 used for prices.
 */
#pragma once
// Currencies.
#include "persistence/entity.hpp"

namespace Model::Moedas {

TOVREL_ENTITY(TMoedas, "Model.Moedas", "[Moedas]",
    key("IdMoeda"),
    col("PrefixoM", text),
    col("Moeda",    text),
    col("UFator",   float64),
    col("UData",    datetime),
    col("UIdFator", int32));

}  // namespace Model::Moedas
