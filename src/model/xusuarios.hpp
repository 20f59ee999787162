/*
 * Maps table [Usuarios], whose name differs from the class and module name, keyed by IdUser; the
 * FLAGS columns are text, while Libera_precos is a boolean.
 */
#pragma once
// The ERP's users.
#include "persistence/entity.hpp"

namespace Model::xUsuarios {

// The key's member is called fIdxUser in place of the default "f" plus property name, which would
// give fIdUser.
TOVREL_ENTITY(TxUsuarios, "Model.xUsuarios", "[Usuarios]",
    key("IdUser").member("fIdxUser"),
    col("Registro",         text),
    col("Nome",             text),
    col("RegName",          text),
    col("pwrd",             text),
    col("EmailU",           text),
    col("Libera_precos",    boolean),
    col("VendasFLAGS",      text),
    col("EngenhariaFLAGS",  text),
    col("PcpFLAGS",         text),
    col("ComprasFLAGS",     text),
    col("FaturamentoFLAGS", text),
    col("RhFLAGS",          text),
    col("FinanceiroFLAGS",  text),
    col("QualidadeFLAGS",   text),
    col("FiscalFLAGS",      text),
    col("FoneU01",          text),
    col("Ativo",            uint8),
    col("Via_acesso",       uint8),
    col("session",          text),
    col("pCompras",         text));

}  // namespace Model::xUsuarios
