/*
 * Maps [CategMQ] to one entity.
 */
#pragma once
// Machine categories.
#include "persistence/entity.hpp"

namespace Model::CategMQ {

// CodeCMQ wraps at 16 bits: 40000 becomes -25536.
TOVREL_ENTITY(TCategMQ, "Model.CategMQ", "[CategMQ]",
    key("IdCMAQ"),
    col("CodeCMQ",     int16),
    col("CategoriaMQ", text));

}  // namespace Model::CategMQ
