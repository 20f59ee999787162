/*
 * Maps the [Especificações] table to a record class keyed by IdEMP.
 */
#pragma once
// Especificações: material grades.
#include "persistence/entity.hpp"

namespace Model::Especificacoes {

// The accents in the bracketed name belong to the table name, so the file's encoding must keep
// them.
TOVREL_ENTITY(TEspecificacoes, "Model.Especificacoes", "[Especificações]",
    key("IdEMP"),
    col("Chave",           text),
    col("Especificacao",   text),
    col("MPTipo",          text),
    col("Norma",           text),
    col("EstadoF",         text),
    col("Complemento",     text),
    col("TuboTipo",        text),
    col("ProtSuperficial", text));

}  // namespace Model::Especificacoes
