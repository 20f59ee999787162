/*
 * Maps table [TI_Incidentes], keyed by IdInc; user and technician names and mail addresses are
 * text on the row itself.
 */
#pragma once
// IT incidents.
#include "persistence/entity.hpp"

namespace Model::TI_Incidentes {

// A fresh entity holds an initial TDateTime in its datetime members, not a null; Update writes
// NULL for one only while its loaded-null mark stands.
TOVREL_ENTITY(TTI_Incidentes, "Model.TI_Incidentes", "[TI_Incidentes]",
    key("IdInc"),
    col("IdUser",       int32),
    col("NomeUsuario",  text),
    col("EmailUsuario", text),
    col("Planta",       text),
    col("UsuarioREDE",  text),
    col("NomeTecnico",  text),
    col("EmailTecnico", text),
    col("iTipo",        int32),
    col("iGravidade",   uint8),
    col("iStatus",      uint8),
    col("iSeguranca",   uint8),
    col("dInicio",      datetime),
    col("dCurso",       datetime),
    col("dEncerrou",    datetime),
    col("cDias",        float32),
    col("iObs",         text),
    col("EnvioEmail",   datetime),
    col("aiObs",        text),
    col("anObs",        text),
    col("acObs",        text),
    col("enObs",        text));

}  // namespace Model::TI_Incidentes
