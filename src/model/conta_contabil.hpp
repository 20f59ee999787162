/*
 * Maps [Conta_contabil] to one entity whose members span text, integers, floats, booleans and a
 * date.
 */
#pragma once
// The chart of accounts.
#include "persistence/entity.hpp"

namespace Model::Conta_contabil {

// Concilia is text while Rateio and Ativo are boolean, so JSON true is refused for the first and
// accepted for the others. NivelC, Escopo, DiaVCTO and Csld keep eight bits: 256 becomes 0.
TOVREL_ENTITY(TConta_contabil, "Model.Conta_contabil", "[Conta_contabil]",
    key("IdCtaC"),
    col("ReduzidoC",       int32),
    col("ContaC",          text),
    col("DescrC",          text),
    col("Concilia",        text),
    col("Nome_curto",      text),
    col("Cnpj",            text),
    col("ReduzidoConfirp", text),
    col("Tipo_conta",      text),
    col("Rateio",          boolean),
    col("Prefixo_rateio",  text),
    col("Cd_tipo_de_paga", text),
    col("Ativo",           boolean),
    col("OperadorCT",      text),
    col("DataCT",          datetime),
    col("NivelC",          uint8),
    col("Escopo",          uint8),
    col("DiaVCTO",         uint8),
    col("ValorMenor",      float32),
    col("BaseMenor",       float32),
    col("CodigoIMP",       text),
    col("ES",              int32),
    col("Csld",            uint8),
    col("CentroCusto",     text));

}  // namespace Model::Conta_contabil
