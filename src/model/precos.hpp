/*
 * Maps the wide price record, its page-count row and five small result shapes that the registry
 * marks as query rows. Only TPrecos declares a key; the other classes carry ids such as IdPeca as
 * ordinary columns. TClientes_UD and TPessoas_UD have the same four columns, and TVenda_UD and
 * TLibera_UD the same two, yet each is a class of its own, so a change to one does not reach its
 * twin.
 */
#pragma once
// Prices (one row per product, partner and release) and the rows of the price look-ups.
// The look-up rows name the table [Precos] only nominally: statements of their own fill them.
#include "persistence/entity.hpp"

namespace Model::Precos {

// The table is [Peças], although the class is named after prices, and IdPeca is its key. Tax
// columns pair by name: the uint8 NFe_CIPI goes with the float32 NFe_AIPI, and likewise for ICMS,
// PIS, COFINS and ISS. Only ICMS and IPI have a second pair, ending in ni. Base_ICMS is the one
// currency column; PREATUAL and the other amounts are float32, which carries about seven
// significant digits, so 123456.78 is held as 123456.78125. TLiberou keeps its own name here,
// while TClientes_UD and TPessoas_UD expose a column of that name as Liberou.
TOVREL_ENTITY(TPrecos, "Model.Precos", "[Peças]",
    key("IdPeca"),
    col("EDIPeca",           text),
    col("IdCliente",         int32),
    col("IdPess",            int32),
    col("IdConjunto",        int32),
    col("Final",             text),
    col("Paralelo",          boolean),
    col("Externo",           text),
    col("DescrNF",           text),
    col("PREATUAL",          float32),
    col("ValorRC",           float32),
    col("Base_ICMS",         currency),
    col("pPisCofins",        float32),
    col("DATATUAL",          datetime),
    col("CANC",              text),
    col("PEDIDO",            text),
    col("DATPED",            datetime),
    col("DataNasc",          datetime),
    col("LM",                float32),
    col("NNF",               float32),
    col("ACA",               float32),
    col("ACM",               float32),
    col("LeadDias",          float32),
    col("Encerrar",          datetime),
    col("FabEDI",            text),
    col("PesoLQ",            float32),
    col("PesoBT",            float32),
    col("PesoCaixa",         float32),
    col("PecasCaixa",        int32),
    col("IdUnd",             int32),
    col("IdPaiRET",          int32),
    col("TLiberou",          int32),
    col("ReduzICMS",         float32),
    col("FaseP",             int32),
    col("OrigemP",           uint8),
    col("GM_handle_code",    text),
    col("GM_plt_dock_stk",   text),
    col("Prefixo_ford",      text),
    col("Basico_ford",       text),
    col("Sufixo_ford",       text),
    col("Code_embal_ford",   text),
    col("Predio_ford",       text),
    col("IdMoeda",           int32),
    col("Cteudo",            float32),
    col("NFe_CICMS",         uint8),
    col("NFe_CIPI",          uint8),
    col("NFe_CPIS",          uint8),
    col("NFe_CCOFINS",       uint8),
    col("NFe_CISS",          uint8),
    col("NFe_AICMS",         float32),
    col("NFe_AIPI",          float32),
    col("NFe_APIS",          float32),
    col("NFe_ACOFINS",       float32),
    col("NFe_AISS",          float32),
    col("NFe_CICMSni",       uint8),
    col("NFe_AICMSni",       float32),
    col("NFe_CIPIni",        uint8),
    col("NFe_AIPIni",        float32),
    col("NFe_finfAdProd",    boolean),
    col("NFe_CFOPtxt",       text),
    col("NFe_CFOPi",         int32),
    col("RONDAS",            float32),
    col("CAPAC",             float32),
    col("ESPECIF",           text),
    col("ESPECIF2",          text),
    col("DescrNF_ax",        text),
    col("NFe_infAdProd",     text),
    col("NumDesvio_FIAT",    text),
    col("CodigoCSL_FIAT",    text),
    col("CodigoPalete_FIAT", text),
    col("Pesavel",           text),
    col("PadraoD",           int32),
    col("ObsOP",             text),
    col("OperaPC",           text),
    col("MKPp",              int32),
    col("NFe_pFCI",          float32),
    col("ServPrev",          boolean),
    col("Icms_Indicador",    uint8),
    col("Ipi_Indicador",     uint8),
    col("Num_linha",         text),
    col("NomeEtq_serie",     text),
    col("Part_number",       text),
    col("TRATAM",            text),
    col("Skip_lote",         uint8),
    col("NFe_cProdAN",       text),
    col("NFe_descANP",       text),
    col("NFe_UFCons",        text),
    col("VOLTAG",            float32),
    col("pICMSEfet",         float32),
    col("tPrecoMENOR",       float32),
    col("tPrecoMAIOR",       float32),
    col("tValorTOTAL",       float32));

// Names [Precos], as the look-up rows do, and not the [Peças] of TPrecos. It has no key and
// carries one int32, so it cannot stand for a price record.
TOVREL_ENTITY(TPrecos_NPages, "Model.Precos", "[Precos]",
    col("NPages", int32));

// Rows of GET /api/precos/look; only read.
TOVREL_ENTITY(TPrecos_Look, "Model.Precos", "[Precos]",
    col("IdPeca",   int32),
    col("Und",      text),
    col("NCM",      text),
    col("IPI",      float32),
    col("PSI_IPI",  float32),
    col("PSNI_IPI", float32),
    col("Fantasia", text),
    col("Razao",    text));

// Rows of GET /api/precos/cliente_ativo_ud; only read.
// Liberou maps the column TLiberou.
TOVREL_ENTITY(TClientes_UD, "Model.Precos", "[Precos]",
    col("IdPess",  int32),
    col("MARCA",   text),
    col("CNPJ",    text),
    col("Liberou", int32).column("TLiberou"));

// Rows of GET /api/precos/pessoas_destino_ud; only read.
// Liberou maps the column TLiberou.
TOVREL_ENTITY(TPessoas_UD, "Model.Precos", "[Precos]",
    col("IdPess",  int32),
    col("MARCA",   text),
    col("CNPJ",    text),
    col("Liberou", int32).column("TLiberou"));

// Rows of GET /api/precos/venda_ud; only read.
TOVREL_ENTITY(TVenda_UD, "Model.Precos", "[Precos]",
    col("IdUd",   int32),
    col("IdPeca", int32));

// Rows of GET /api/precos/liberacao_ativa_via_ud; only read.
TOVREL_ENTITY(TLibera_UD, "Model.Precos", "[Precos]",
    col("IdUd",   int32),
    col("IdPeca", int32));

}  // namespace Model::Precos
