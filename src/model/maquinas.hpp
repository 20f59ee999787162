#pragma once
// Machines with their maintenance plan.
#include "persistence/entity.hpp"

namespace Model::Maquinas {

// The key member is declared second, after IdSetor.
TOVREL_ENTITY(TMaquinas, "Model.Maquinas", "[Máquinas]",
    col("IdSetor",    int32),
    key("IdMaq"),
    col("RegMQ",      text),
    col("Maquina",    text),
    col("Descricao",  text),
    col("IdCMAQ",     int32),
    col("IdRec",      int32),
    col("DataCMQ",    datetime),
    col("Fabricante", text),
    col("AtivoMQ",    text),
    col("Ciclo_Mv",   uint8),
    col("Ciclo_Md",   uint8),
    col("CV",         float32),
    col("Ampere",     float32),
    col("KVA",        float32),
    col("P101",       int32),
    col("P102",       int32),
    col("P103",       int32),
    col("P104",       int32),
    col("P105",       int32),
    col("P106",       int32),
    col("P107",       int32),
    col("P108",       int32),
    col("P109",       int32),
    col("P1010",      int32),
    col("P1011",      int32),
    col("P1012",      int32),
    col("P201",       int32),
    col("P202",       int32),
    col("P203",       int32),
    col("P204",       int32),
    col("P205",       int32),
    col("P206",       int32),
    col("P207",       int32),
    col("P208",       int32),
    col("P209",       int32),
    col("P2010",      int32),
    col("P2011",      int32),
    col("P2012",      int32),
    col("TpMq",       uint8));

}  // namespace Model::Maquinas
