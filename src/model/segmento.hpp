/*
 * Maps table [Segmento]: the key IdSeg and one text column.
 */
#pragma once
// Market segments.
#include "persistence/entity.hpp"

namespace Model::Segmento {

TOVREL_ENTITY(TSegmento, "Model.Segmento", "[Segmento]",
    key("IdSeg"),
    col("Segmento", text));

}  // namespace Model::Segmento
