/*
 * Maps [Carga] to a keyed row entity and a keyless one carrying a page count.
 */
#pragma once
// Shipping volumes (loads).
#include "persistence/entity.hpp"

namespace Model::Carga {

// A DataMvto of zero is written as JSON null, but null read back leaves the member unchanged.
TOVREL_ENTITY(TCarga, "Model.Carga", "[Carga]",
    key("IdUdV"),
    col("IdUser",     int32),
    col("QtdeUD",     float32),
    col("QtdeSaldo",  float32),
    col("DataMvto",   datetime),
    col("OperadorUD", text),
    col("IdPess",     int32),
    col("Fantasia",   text),
    col("CNPJ",       text));

TOVREL_ENTITY(TCarga_NPages, "Model.Carga", "[Carga]",
    col("NPages", int32));

}  // namespace Model::Carga
