/*
 * Maps the [Grupos] table to the full partner-group record; TLK_Grupos maps the same table with
 * only IdGrupo, Sigla and Grupo.
 */
#pragma once
// Partner groups.
#include "persistence/entity.hpp"

namespace Model::Grupos {

// A rename or type change of IdGrupo, Sigla or Grupo must be repeated in TLK_Grupos. Label_Docs is
// uint8, unlike the other Label_ columns, which are text.
TOVREL_ENTITY(TGrupos, "Model.Grupos", "[Grupos]",
    key("IdGrupo"),
    col("Sigla",          text),
    col("Grupo",          text),
    col("DUN",            text),
    col("NossoCODE",      text),
    col("VersaoEDI",      int16),
    col("MostrarNOMECLI", int32),
    col("DistMODO",       int32),
    col("AE",             int32),
    col("RetroDIAS",      int32),
    col("EstSegDIAS",     int32),
    col("QLD02",          int32),
    col("RND400rx",       text),
    col("RND400tx",       text),
    col("ItensNFDP",      uint8),
    col("QdeNF_origem",   uint8),
    col("PastaE_Edi",     text),
    col("PastaL_Edi",     text),
    col("Grupao",         text),
    col("sAE6",           uint8),
    col("tPedidoEDI",     uint8),
    col("Label_Box",      text),
    col("Label_Pallet",   text),
    col("Label_Docs",     uint8),
    col("Label_Medidas",  text),
    col("Label_Printer",  text),
    col("Serie_NF",       text));

}  // namespace Model::Grupos
