/*
 * Maps the [IPI] table three ways: the full tax record, a page-count row, and a short look-up row
 * that carries only the key and the NCM code.
 */
#pragma once
// The NCM table with its IPI and other tax rates.
#include "persistence/entity.hpp"

namespace Model::IPI {

// NCM is text, so a code that starts with zero, such as 01012100, keeps all eight digits. Rates
// such as IPI and PSI_IPI are float32, while RSI_IPI and its neighbours are uint8.
TOVREL_ENTITY(TIPI, "Model.IPI", "[IPI]",
    key("IdIPI"),
    col("NCM",             text),
    col("Descricao",       text),
    col("IPI",             float32),
    col("aPisCofins_Ret",  boolean),
    col("APIS",            float32),
    col("ACOFINS",         float32),
    col("AISS",            float32),
    col("Ativo",           boolean),
    col("RSI_IPI",         uint8),
    col("RSNI_IPI",        uint8),
    col("RE_IPI",          uint8),
    col("PSI_IPI",         float32),
    col("PSNI_IPI",        float32),
    col("Udatamod",        datetime),
    col("QPrds",           int32),
    col("PCont_Prev",      float32),
    col("OperaIPI",        text),
    col("ATotal_Tributos", float32),
    col("ValidoSEFAZ",     boolean),
    col("DataSEFAZ",       datetime),
    col("aPis_Rec",        float32),
    col("aCofins_Rec",     float32),
    col("xCEST",           text),
    col("PrazoSEFAZ",      datetime),
    col("uTrib",           text),
    col("IIA_NACFED",      float32),
    col("IIA_UF",          float32),
    col("IIA_MUNI",        float32));

// Has no key: it carries a single number, not a record of the table.
TOVREL_ENTITY(TIPI_NPages, "Model.IPI", "[IPI]",
    col("NPages", int32));

// Rows of GET /api/ipi/lk_ipi; only read.
TOVREL_ENTITY(TLK_IPI, "Model.IPI", "[IPI]",
    key("IdIPI"),
    col("NCM",   text));

}  // namespace Model::IPI
