/*
 * Maps the [MARKUP] table to one flat record that holds ten numbered pairs of a text and a
 * float32.
 */
#pragma once
// Price mark-up tables.
#include "persistence/entity.hpp"

namespace Model::MARKUP {

// NomeD and TX columns belong together by number: NomeD3 goes with TX3. Keep both halves when
// adding or moving a pair.
TOVREL_ENTITY(TMARKUP, "Model.MARKUP", "[MARKUP]",
    key("IdMK"),
    col("MarkName", text),
    col("NomeD1",   text),
    col("TX1",      float32),
    col("NomeD2",   text),
    col("TX2",      float32),
    col("NomeD3",   text),
    col("TX3",      float32),
    col("NomeD4",   text),
    col("TX4",      float32),
    col("NomeD5",   text),
    col("TX5",      float32),
    col("NomeD6",   text),
    col("TX6",      float32),
    col("NomeD7",   text),
    col("TX7",      float32),
    col("NomeD8",   text),
    col("TX8",      float32),
    col("NomeD9",   text),
    col("TX9",      float32),
    col("NomeD10",  text),
    col("TX10",     float32),
    col("Escopo",   text),
    col("Padrao",   uint8));

}  // namespace Model::MARKUP
