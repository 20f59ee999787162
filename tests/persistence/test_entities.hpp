#pragma once
// Test-only entity classes over the fixture schema of fixture.hpp.
#include "persistence/entity.hpp"

namespace tovrel::persistence::testing {

// The key is declared second, so statements show it moved to the front.
TOVREL_ENTITY(TBancosT, "Test.Bancos", "[Bancos]",
    col("Banco", text),
    key("IdBanco"),
    col("NomeBanco", text),
    col("Ativa", boolean),
    col("multa_dia", float32));

// One member of every value type.
TOVREL_ENTITY(TAllTypesT, "Test.AllTypes", "[AllTypes]",
    key("IdAll"),
    col("Texto", text),
    col("Byte8", uint8),
    col("Small16", int16),
    col("Int32v", int32),
    col("Single32", float32),
    col("Double64", float64),
    col("Dinheiro", currency),
    col("Flag", boolean),
    col("Quando", datetime),
    col("Rg", guid),
    col("Ref", NullableInt32));

// A member named otherwise than "f" + property, and a key over another column.
TOVREL_ENTITY(TRenamedT, "Test.Renamed", "[Renamed]",
    key("ID").column("IdRen"),
    col("LK_Texto", text).member("fLKTexto"),
    col("Liberou", boolean).column("TLiberou"));

// A query row without key.
TOVREL_ENTITY(TNoKeyRowT, "Test.NoKeyRow", "[Bancos]",
    col("Banco", text),
    col("Total", int32));

}  // namespace tovrel::persistence::testing
