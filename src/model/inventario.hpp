#pragma once
// Inventory dates, counters and count lines.
#include "persistence/entity.hpp"

namespace Model::Inventario {

// Rows of GET /api/inventario/datas; only read.
TOVREL_ENTITY(TDataInv, "Model.Inventario", "[DataInv]",
    key("IdDI"),
    col("DataInv",   datetime),
    col("Consolida", int32),
    col("Num_livro", text),
    col("Inicio",    datetime),
    col("Fim",       datetime),
    col("Registros", int32));

// Counted over the table name without the accent.
TOVREL_ENTITY(TInventario_NPages, "Model.Inventario", "[Inventario]",
    col("NPages", int32));

// Rows of GET /api/inventario/inventariou_etq; only read.
TOVREL_ENTITY(TInventariouUD, "Model.Inventario", "[Inventário]",
    col("IdInv", int32),
    col("IdDI",  int32));

// Rows of GET /api/inventario/autores; only read.
TOVREL_ENTITY(TAutores, "Model.Inventario", "[DataInv]",
    key("IdDI"),
    col("Modo",    text),
    col("Autor",   text),
    col("Inicio",  datetime),
    col("Fim",     datetime),
    col("NFichas", int32));

TOVREL_ENTITY(TInventario, "Model.Inventario", "[Inventário]",
    key("IdInv"),
    col("IdDI",      int32),
    col("Produto",   text),
    col("DESCR",     text),
    col("Gestao",    uint8),
    col("Qtd",       float32),
    col("Fase",      float64),
    col("Pagina",    int32),
    col("Num_Opera", int32),
    col("CIMat",     currency),
    col("CIProc",    currency),
    col("Local",     text),
    col("IdUD",      int32),
    col("IdKSL",     int32));

}  // namespace Model::Inventario
