#pragma once
// Shipping units and their summaries.
#include "persistence/entity.hpp"

namespace Model::ItensNF_UDs {

TOVREL_ENTITY(TItensNF_UDs, "Model.ItensNF_UDs", "[ItensNF_UDs]",
    key("IdUD"),
    col("IdUdV",   int32),
    col("QtdeUD",  float32),
    col("Produto", text),
    col("IdPess",  int32),
    col("IdPeca",  int32));

TOVREL_ENTITY(TItensNF_UDs_NPages, "Model.ItensNF_UDs", "[ItensNF_UDs]",
    col("NPages", int32));

// Rows of GET /api/itensnfuds/sumario_uds; only read.
TOVREL_ENTITY(TSumario_UDs, "Model.ItensNF_UDs", "[ItensNF_UDs]",
    col("IdProd",       int32),
    col("Produto",      text),
    col("nCaixas",      float32),
    col("Qtde_NaCaixa", float32),
    col("sQtde",        float32));

// Rows of GET /api/itensnfuds/auditor_uds; only read.
TOVREL_ENTITY(TAuditor_UDs, "Model.ItensNF_UDs", "[ItensNF_UDs]",
    col("Num_NF",     text),
    col("NFe_Status", int32),
    col("Nfe_nItem",  int32),
    col("Produto",    text),
    col("Qtde",       float32),
    col("QConferiu",  float32),
    col("Delta",      float32));

// Rows of GET /api/itensnfuds/conferir_uds; only read.
TOVREL_ENTITY(TConferir_UDs, "Model.ItensNF_UDs", "[ItensNF_UDs]",
    col("QRcode", text),
    col("MARCA",  text),
    col("FaseP",  int32));

}  // namespace Model::ItensNF_UDs
