/*
 * Maps the [Kardex_SubLote] table, its page-count row and a look-up row. The look-up row has the
 * same key and columns as TKardex_Local, so it describes a location and not a sub-lot.
 */
#pragma once
// Stock sub-lots and their location look-up.
#include "persistence/entity.hpp"

namespace Model::Kardex_SubLote {

// IdKSL is the key here; IdKLC is an ordinary column, though it is the key of TKardex_SubLoteLook.
TOVREL_ENTITY(TKardex_SubLote, "Model.Kardex_SubLote", "[Kardex_SubLote]",
    key("IdKSL"),
    col("IdKardex",    int32),
    col("Qtd_CSM",     float32),
    col("Data_CSM",    datetime),
    col("Usuario_CSM", text),
    col("DataIMP_CSM", datetime),
    col("IdResSL",     int32),
    col("Cod128",      text),
    col("IdPessSL",    int32),
    col("nCJTs",       uint8),
    col("IdRec",       int32),
    col("IdKLC",       int32),
    col("Obs",         text),
    col("Qtd_scrap",   float32));

TOVREL_ENTITY(TKardex_SubLote_NPages, "Model.Kardex_SubLote", "[Kardex_SubLote]",
    col("NPages", int32));

// Rows of GET /api/kardex_sublote/look; only read.
TOVREL_ENTITY(TKardex_SubLoteLook, "Model.Kardex_SubLote", "[Kardex_SubLote]",
    key("IdKLC"),
    col("LocalCode", text),
    col("Descricao", text));

}  // namespace Model::Kardex_SubLote
