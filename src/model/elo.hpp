#pragma once
// Links of the product structure: a parent, one component and the quantity used.
#include "persistence/entity.hpp"

namespace Model::Elo {

TOVREL_ENTITY(TElo, "Model.Elo", "[Elo]",
    key("IdElo"),
    col("IdProd",      int32),
    col("IdEle",       int32),
    col("Qtd",         float32),
    col("Identificar", boolean),
    col("IdUni",       int32),
    col("Peso_L",      float64),
    col("Peso_B",      float64),
    col("Consumo",     float32),
    col("Opcional",    boolean),
    col("NRefugar",    boolean),
    col("Perda",       float32),
    col("IdSubs",      int32),
    col("Qtd_Limite",  float32));

TOVREL_ENTITY(TElo_NPages, "Model.Elo", "[Elo]",
    col("NPages", int32));

}  // namespace Model::Elo
