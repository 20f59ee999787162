/*
 * Maps ten text columns of [PessoaFJ] to a look-up record keyed by IdPess. The mapping holds no
 * filter, so picking salespeople is left to whoever loads the rows.
 */
#pragma once
// Salesperson look-up rows over the partner table.
#include "persistence/entity.hpp"

namespace Model::LK_Vendedores {

TOVREL_ENTITY(TLK_Vendedores, "Model.LK_Vendedores", "[PessoaFJ]",
    key("IdPess"),
    col("CNPJ",       text),
    col("InscricaoM", text),
    col("MARCA",      text),
    col("Razao",      text),
    col("Endereco",   text),
    col("BAIRRO",     text),
    col("CIDADE",     text),
    col("CEP",        text),
    col("ESTADO",     text),
    col("TRONCO",     text));

}  // namespace Model::LK_Vendedores
