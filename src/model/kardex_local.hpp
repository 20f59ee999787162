/*
 * Maps [Kardex_Local] and its page-count row; sub-lot rows refer to a location through the same
 * name, IdKLC.
 */
#pragma once
// Stock locations.
#include "persistence/entity.hpp"

namespace Model::Kardex_Local {

TOVREL_ENTITY(TKardex_Local, "Model.Kardex_Local", "[Kardex_Local]",
    key("IdKLC"),
    col("LocalCode", text),
    col("Descricao", text));

TOVREL_ENTITY(TKardex_Local_NPages, "Model.Kardex_Local", "[Kardex_Local]",
    col("NPages", int32));

}  // namespace Model::Kardex_Local
