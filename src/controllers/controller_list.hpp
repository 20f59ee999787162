#pragma once
// The 65 resource controllers in registration order, each with its mount point, the
// standard actions it declares and the variant it follows. This list is the one place
// that names them all: the resource table and the controller classes derive from it.
//
// X(resource, mount point, standard actions, variant)
#define TOVREL_CONTROLLERS(X)                                            \
    X(Almoxarifados, "/api/almoxarifados", all_but_list, none)           \
    X(Bancos, "/api/bancos", all_six, none)                              \
    X(Bairros, "/api/bairros", all_but_list, none)                       \
    X(Carga, "/api/carga", all_but_list, none)                           \
    X(CategoriaCV, "/api/categoriacv", no_update_delete, located_create) \
    X(CategEQP, "/api/categeqp", all_six, none)                          \
    X(CategMP, "/api/categmp", no_update_delete, located_create)         \
    X(CategMQ, "/api/categmq", all_six, none)                            \
    X(CategFISC, "/api/categfisc", all_six, none)                        \
    X(CCusto, "/api/ccusto", all_six, none)                              \
    X(CEPs, "/api/ceps", all_but_list, none)                             \
    X(ContasPR, "/api/contaspr", all_but_list, none)                     \
    X(Conta_contabil, "/api/conta_contabil", all_but_list, none)         \
    X(Conta_NatFin, "/api/conta_natfin", all_six, none)                  \
    X(Conta_Obs, "/api/conta_obs", all_six, none)                        \
    X(Costumer_Chain, "/api/costumer_chain", all_six, none)              \
    X(Deptos, "/api/deptos", all_six, none)                              \
    X(Elo, "/api/elo", all_but_list, none)                               \
    X(Especificacoes, "/api/especificacoes", all_six, none)              \
    X(Estados, "/api/estados", all_six, update_named_without_by_id)      \
    X(Estrutura10, "/api/estrutura10", no_standard, none)                \
    X(Familia, "/api/familia", all_six, none)                            \
    X(FormaPgto, "/api/formapgto", all_six, none)                        \
    X(Feriados, "/api/feriados", all_six, none)                          \
    X(Grupos, "/api/grupos", all_six, none)                              \
    X(Horarios, "/api/horarios", all_six, none)                          \
    X(IPI, "/api/ipi", all_but_list, none)                               \
    X(Inventario, "/api/inventario", all_but_list, none)                 \
    X(ItensNF_UDs, "/api/itensnfuds", all_but_list, none)                \
    X(Kardex_Local, "/api/kardex_local", all_but_list, none)             \
    X(Kardex_SubLote, "/api/kardex_sublote", all_but_list, none)         \
    X(Lotes, "/api/lotes", all_but_list, none)                           \
    X(LST_Pedidos_001, "/api/lst_pedidos_001", by_key_only, none)        \
    X(LK_CFOP, "/api/lk_cfops", by_key_only, none)                       \
    X(LK_Grupos, "/api/lk_grupos", all_six, none)                        \
    X(LK_Setores, "/api/lk_setores", no_bulk, fixed_list)                \
    X(LK_Vendedores, "/api/lk_vendedores", all_six, fixed_list)          \
    X(MARKUP, "/api/markup", all_six, none)                              \
    X(MarcaProduto, "/api/marcaproduto", all_six, none)                  \
    X(Maquinas, "/api/maquinas", all_six, none)                          \
    X(Moedas, "/api/moedas", all_six, none)                              \
    X(Modelo, "/api/modelo", all_six, none)                              \
    X(Municipios, "/api/municipios", all_but_list, none)                 \
    X(NatFiscal, "/api/cfop", all_but_list, none)                        \
    X(Notas_Obs, "/api/notas_obs", all_six, none)                        \
    X(OF_Improdutivos, "/api/of_improdutivos", all_six, none)            \
    X(OF_Rejeitos, "/api/of_rejeitos", all_six, none)                    \
    X(OFs_New, "/api/ofs_new", all_but_list, none)                       \
    X(Pacientes, "/api/pacientes", all_but_list, none)                   \
    X(Paises, "/api/paises", all_six, none)                              \
    X(Pedidos, "/api/pedidos", all_but_list, none)                       \
    X(PessoaFJ, "/api/pessoafj", no_list_create, none)                   \
    X(Plantas, "/api/plantas", all_but_list, none)                       \
    X(Precos, "/api/precos", all_but_list, none)                         \
    X(Produtos, "/api/produtos", no_list_delete, none)                   \
    X(Processos, "/api/processos", all_but_list, none)                   \
    X(Recursos, "/api/recursos", all_six, none)                          \
    X(Salarios_codigos, "/api/salarios_codigos", all_six, none)          \
    X(Segmento, "/api/segmento", all_six, none)                          \
    X(Setores, "/api/setores", all_six, none)                            \
    X(TipoPGTO, "/api/tipopgto", all_six, none)                          \
    X(TI_Incidentes, "/api/ti_incidentes", all_six, none)                \
    X(TI_Tipos, "/api/ti_tipos", all_six, none)                          \
    X(Unidades, "/api/unidades", all_but_list, none)                     \
    X(xUsuarios, "/api/xpwrds", no_list_delete, none)
