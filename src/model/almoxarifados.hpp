/*
 * Maps the table [Almoxarifados] to a keyed row entity and a separate page-count entity.
 */
#pragma once
// Warehouses.
#include "persistence/entity.hpp"

namespace Model::Almoxarifados {

// Qtd_devolucao keeps only eight bits: 300 in a JSON body becomes 44.
TOVREL_ENTITY(TAlmoxarifados, "Model.Almoxarifados", "[Almoxarifados]",
    key("IdAlmox"),
    col("Almoxarifado",    text),
    col("Num_almox",       int32),
    col("Qtd_requisicao",  int32),
    col("Qtd_devolucao",   uint8),
    col("Qtd_ordemcompra", int32));

TOVREL_ENTITY(TAlmoxarifados_NPages, "Model.Almoxarifados", "[Almoxarifados]",
    col("NPages", int32));

}  // namespace Model::Almoxarifados
