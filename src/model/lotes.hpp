#pragma once
// Stock sub-lots as the lot lists show them.
#include "persistence/entity.hpp"

namespace Model::Lotes {

// The key member is declared third.
TOVREL_ENTITY(TLotes, "Model.Lotes", "[Lotes]",
    col("NF",        int32),
    col("Emissao",   datetime),
    key("IdKSL"),
    col("IdNFK",     int32),
    col("IdKLC",     int32),
    col("Qtd_CSM",   float32),
    col("Qtd_Saldo", float32),
    col("Produto",   text),
    col("Gestao",    uint8));

TOVREL_ENTITY(TLotes_NPages, "Model.Lotes", "[Lotes]",
    col("NPages", int32));

// Rows of GET /api/lotes/sublotes_comsaldo; only read.
TOVREL_ENTITY(TLotesLivres, "Model.Lotes", "[Lotes]",
    col("LocalCode", text),
    col("nSubLotes", int32),
    col("sSaldo",    float32),
    col("Produto",   text),
    col("DESCR",     text),
    col("Documento", text),
    col("Data",      datetime),
    col("IdNFK",     int32),
    col("NF",        int32),
    col("Emissao",   datetime));

}  // namespace Model::Lotes
