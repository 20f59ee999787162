/*
 * Maps [OF_Rejeitos] rows; CodeRjt is text, so it can hold letters.
 */
#pragma once
// Work-order reject reasons.
#include "persistence/entity.hpp"

namespace Model::OF_Rejeitos {

TOVREL_ENTITY(TOF_Rejeitos, "Model.OF_Rejeitos", "[OF_Rejeitos]",
    key("IdRjt"),
    col("CodeRjt", text),
    col("NomeRjt", text),
    col("IdPlt",   int32));

}  // namespace Model::OF_Rejeitos
