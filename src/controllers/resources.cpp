#include "controllers/resources.hpp"

#include <array>
#include <cstdlib>

namespace tovrel::controllers {

namespace {

constexpr StandardActions by_key_only = action_by_key;
constexpr StandardActions no_update_delete = action_list | action_by_key | action_create | action_bulk;
constexpr StandardActions no_bulk = all_six & ~action_bulk;
constexpr std::array<ResourceEntry, 65> table{{
    {"Almoxarifados", "/api/almoxarifados", all_but_list},
    {"Bancos", "/api/bancos", all_six},
    {"Bairros", "/api/bairros", all_but_list},
    {"Carga", "/api/carga", all_but_list},
    {"CategoriaCV", "/api/categoriacv", no_update_delete, Variant::located_create},
    {"CategEQP", "/api/categeqp", all_six},
    {"CategMP", "/api/categmp", no_update_delete, Variant::located_create},
    {"CategMQ", "/api/categmq", all_six},
    {"CategFISC", "/api/categfisc", all_six},
    {"CCusto", "/api/ccusto", all_six},
    {"CEPs", "/api/ceps", all_but_list},
    {"ContasPR", "/api/contaspr", all_but_list},
    {"Conta_contabil", "/api/conta_contabil", all_but_list},
    {"Conta_NatFin", "/api/conta_natfin", all_six},
    {"Conta_Obs", "/api/conta_obs", all_six},
    {"Costumer_Chain", "/api/costumer_chain", all_six},
    {"Deptos", "/api/deptos", all_six},
    {"Elo", "/api/elo", all_but_list},
    {"Especificacoes", "/api/especificacoes", all_six},
    {"Estados", "/api/estados", all_six},
    {"Estrutura10", "/api/estrutura10", 0},
    {"Familia", "/api/familia", all_six},
    {"FormaPgto", "/api/formapgto", all_six},
    {"Feriados", "/api/feriados", all_six},
    {"Grupos", "/api/grupos", all_six},
    {"Horarios", "/api/horarios", all_six},
    {"IPI", "/api/ipi", all_but_list},
    {"Inventario", "/api/inventario", all_but_list},
    {"ItensNF_UDs", "/api/itensnfuds", all_but_list},
    {"Kardex_Local", "/api/kardex_local", all_but_list},
    {"Kardex_SubLote", "/api/kardex_sublote", all_but_list},
    {"Lotes", "/api/lotes", all_but_list},
    {"LST_Pedidos_001", "/api/lst_pedidos_001", by_key_only},
    {"LK_CFOP", "/api/lk_cfops", by_key_only},
    {"LK_Grupos", "/api/lk_grupos", all_six},
    {"LK_Setores", "/api/lk_setores", no_bulk, Variant::fixed_list},
    {"LK_Vendedores", "/api/lk_vendedores", all_six, Variant::fixed_list},
    {"MARKUP", "/api/markup", all_six},
    {"MarcaProduto", "/api/marcaproduto", all_six},
    {"Maquinas", "/api/maquinas", all_six},
    {"Moedas", "/api/moedas", all_six},
    {"Modelo", "/api/modelo", all_six},
    {"Municipios", "/api/municipios", all_but_list},
    {"NatFiscal", "/api/cfop", all_but_list},
    {"Notas_Obs", "/api/notas_obs", all_six},
    {"OF_Improdutivos", "/api/of_improdutivos", all_six},
    {"OF_Rejeitos", "/api/of_rejeitos", all_six},
    {"OFs_New", "/api/ofs_new", all_but_list},
    {"Pacientes", "/api/pacientes", all_but_list},
    {"Paises", "/api/paises", all_six},
    {"Pedidos", "/api/pedidos", all_but_list},
    {"PessoaFJ", "/api/pessoafj", action_by_key | action_update | action_delete | action_bulk},
    {"Plantas", "/api/plantas", all_but_list},
    {"Precos", "/api/precos", all_but_list},
    {"Produtos", "/api/produtos", action_by_key | action_update | action_create | action_bulk},
    {"Processos", "/api/processos", all_but_list},
    {"Recursos", "/api/recursos", all_six},
    {"Salarios_codigos", "/api/salarios_codigos", all_six},
    {"Segmento", "/api/segmento", all_six},
    {"Setores", "/api/setores", all_six},
    {"TipoPGTO", "/api/tipopgto", all_six},
    {"TI_Incidentes", "/api/ti_incidentes", all_six},
    {"TI_Tipos", "/api/ti_tipos", all_six},
    {"Unidades", "/api/unidades", all_but_list},
    {"xUsuarios", "/api/xpwrds", action_by_key | action_update | action_create | action_bulk},
}};

}  // namespace

std::span<const ResourceEntry> resource_table() { return table; }

const ResourceEntry& resource_entry(std::string_view resource) {
    for (const auto& entry : table)
        if (entry.resource == resource) return entry;
    std::abort();  // a module names a resource the table lacks: a programming error
}

}  // namespace tovrel::controllers
