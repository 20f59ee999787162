#pragma once
// Districts.
#include "persistence/entity.hpp"

namespace Model::Bairros {

// The member LOC_NU_SEQUENCIAL precedes BAI_NU_SEQUENCIAL and UFE_SG; its property follows them.
TOVREL_ENTITY(TBairros, "Model.Bairros", "[Bairros]",
    key("IdBairro"),
    col("BAI_NO",            text),
    col("BAI_NO_ABREV",      text),
    col("NUM_DISTRITO",      int32),
    col("LOC_NU_SEQUENCIAL", int32).property_after("UFE_SG"),
    col("BAI_NU_SEQUENCIAL", int32),
    col("UFE_SG",            text),
    col("NOME_DISTRITO",     text),
    col("ZONA_DISTRITO",     text));

TOVREL_ENTITY(TBairros_NPages, "Model.Bairros", "[Bairros]",
    col("NPages", int32));

}  // namespace Model::Bairros
