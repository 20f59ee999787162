/*
 * Maps the order list over [Pedidos], with a page-count row beside it. The registry marks the list
 * class as a table entity, not as a query row.
 */
#pragma once
// Order list rows.
#include "persistence/entity.hpp"

namespace Model::LST_Pedidos_001 {

// Due dates and amounts pair by number: Vctop2 goes with vParcela2. The row has three such pairs,
// so it has no place for a fourth instalment.
TOVREL_ENTITY(TLST_Pedidos_001, "Model.LST_Pedidos_001", "[Pedidos]",
    key("IdPedido"),
    col("Num_Pedido",  int32),
    col("DataPedido",  datetime),
    col("MARCA",       text),
    col("NFe_email00", text),
    col("NOME",        text),
    col("TEL",         text),
    col("FAX",         text),
    col("EmailC",      text),
    col("IdOrigemP",   int32),
    col("OperaPD",     text),
    col("DataPD",      datetime),
    col("SProdutos",   currency),
    col("SPedido",     currency),
    col("GestaoP",     uint8),
    col("Vctop1",      datetime),
    col("Vctop2",      datetime),
    col("Vctop3",      datetime),
    col("vParcela1",   currency),
    col("vParcela2",   currency),
    col("vParcela3",   currency),
    col("fPlanta",     text),
    col("rPlanta",     text),
    col("DEstado",     text));

TOVREL_ENTITY(TLST_Pedidos_001_NPages, "Model.LST_Pedidos_001", "[Pedidos]",
    col("NPages", int32));

}  // namespace Model::LST_Pedidos_001
