#pragma once
// Raw-material categories.
#include "persistence/entity.hpp"

namespace Model::CategMP {

// The key property ID maps the column IdCatMP.
TOVREL_ENTITY(TCategMP, "Model.CategMP", "CategMP",
    key("ID").column("IdCatMP"),
    col("Categoria", text));

}  // namespace Model::CategMP
