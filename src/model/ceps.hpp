/*
 * Maps [CEPs] to a keyed row entity and a keyless page-count entity on the same table.
 */
#pragma once
// Postal codes with their street records.
#include "persistence/entity.hpp"

namespace Model::CEPs {

// CEP and CODE_MUNICIPIO are text, so leading zeros survive, and a JSON number for either is
// refused with status 400 instead of being converted.
TOVREL_ENTITY(TCEPs, "Model.CEPs", "[CEPs]",
    key("IdCep"),
    col("LOG_NU_SEQUENCIAL",     int32),
    col("UFE_SG",                text),
    col("LOC_NU_SEQUENCIAL",     int32),
    col("LOG_NO",                text),
    col("LOG_NOME",              text),
    col("BAI_NU_SEQUENCIAL_INI", int32),
    col("BAI_NU_SEQUENCIAL_FIM", int32),
    col("CEP",                   text),
    col("LOG_COMPLEMENTO",       text),
    col("LOG_TIPO_LOGRADOURO",   text),
    col("LOG_STATUS_TIPO_LOG",   text),
    col("LOG_NO_SEM_ACENTO",     text),
    col("LOG_KEY_DNE",           text),
    col("CODE_MUNICIPIO",        text));

TOVREL_ENTITY(TCEPs_NPages, "Model.CEPs", "[CEPs]",
    col("NPages", int32));

}  // namespace Model::CEPs
