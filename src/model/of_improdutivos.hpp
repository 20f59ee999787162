/*
 * Maps [OF_Improdutivos] rows; CodeIMP is a number, whereas the reject reasons use a text code.
 */
#pragma once
// Work-order downtime reasons.
#include "persistence/entity.hpp"

namespace Model::OF_Improdutivos {

TOVREL_ENTITY(TOF_Improdutivos, "Model.OF_Improdutivos", "[OF_Improdutivos]",
    key("IdImp"),
    col("CodeIMP", int32),
    col("NomeIMP", text),
    col("ObsIMP",  text),
    col("IdPlt",   int32));

}  // namespace Model::OF_Improdutivos
