#pragma once
// Payment forms: a code and up to ten instalment day offsets.
#include "persistence/entity.hpp"

namespace Model::FormaPgto {

TOVREL_ENTITY(TFormaPgto, "Model.FormaPgto", "[FormaPgto]",
    key("IdForma"),
    col("CodigoPgto", text),
    col("Data1",      int16),
    col("Data2",      int16),
    col("Data3",      int16),
    col("Data4",      int16),
    col("Data5",      int16),
    col("Data6",      int16),
    col("ForaSQM",    uint8),
    col("GerarDC",    uint8),
    col("Data7",      int16),
    col("Data8",      int16),
    col("Data9",      int16),
    col("Data10",     int16));

}  // namespace Model::FormaPgto
