/*
 * Maps [Deptos] to an entity with a key, a number and two texts.
 */
#pragma once
// Departments.
#include "persistence/entity.hpp"

namespace Model::Deptos {

TOVREL_ENTITY(TDeptos, "Model.Deptos", "[Deptos]",
    key("IdDpto"),
    col("NumDpt",    int32),
    col("NomeDepto", text),
    col("NomeDescr", text));

}  // namespace Model::Deptos
