#pragma once
// CFOP look-up rows.
#include "persistence/entity.hpp"

namespace Model::LK_CFOP {

TOVREL_ENTITY(TLK_CFOP, "Model.LK_CFOP", "[NatFiscal]",
    key("CodNatF"),
    col("TXT",     text));

}  // namespace Model::LK_CFOP
