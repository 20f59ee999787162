/*
 * Holds the fixed table of model classes and lets callers walk it or find one entry by name. Each
 * entry joins a class's description, its kind and a function that creates an empty object, so code
 * that knows only a name can still build the right record. row() makes the entries, and
 * all_classes() and find_class() both read the same constant array. An entity class declared in a
 * header stays unknown to both until it gets a row here.
 */
#include "model/registry.hpp"

#include "model/all.hpp"

namespace tovrel::model {
namespace {
using persistence::TMVCActiveRecord;

// Builds the entry for one class. T must have a static member Class, a default constructor and
// TMVCActiveRecord as an accessible base; a class that lacks one of these fails to compile at its
// row. The kind is passed by hand because it does not follow from the class name: TLK_Setores is a
// table_entity, while TLK_IPI is a query_row. The compiler cannot catch a wrong kind, so check it
// against how the class is loaded.
template <class T>
constexpr ModelClass row(EntityKind kind) {
    // The lambda captures nothing and names T in its body, so filling the table creates no
    // records; each call makes a new object and hands its ownership to the caller. The pointer is
    // wrapped as the base type so that the lambdas for all classes return the same type.
    // make_unique of the base would build a plain TMVCActiveRecord instead of a T. The object is
    // later deleted through the base pointer, which relies on a virtual destructor there.
    return ModelClass{&T::Class, kind, [] { return std::unique_ptr<TMVCActiveRecord>(new T); }};
}

// Module by module, each module's classes in their declaration order.
const ModelClass classes[] = {
    row<Model::FormaPgto::TFormaPgto>(EntityKind::table_entity),
    row<Model::Bancos::TBancos>(EntityKind::table_entity),
    row<Model::CategoriaCV::TCategoriaCV>(EntityKind::table_entity),
    row<Model::CategMP::TCategMP>(EntityKind::table_entity),
    row<Model::CategMQ::TCategMQ>(EntityKind::table_entity),
    row<Model::CategEQP::TCategEQP>(EntityKind::table_entity),
    row<Model::CategFISC::TCategFISC>(EntityKind::table_entity),
    row<Model::CCusto::TCCusto>(EntityKind::table_entity),
    row<Model::Conta_Obs::TConta_Obs>(EntityKind::table_entity),
    row<Model::Conta_NatFin::TConta_NatFin>(EntityKind::table_entity),
    row<Model::Deptos::TDeptos>(EntityKind::table_entity),
    row<Model::Especificacoes::TEspecificacoes>(EntityKind::table_entity),
    row<Model::Estados::TEstados>(EntityKind::table_entity),
    row<Model::Familia::TFamilia>(EntityKind::table_entity),
    row<Model::Feriados::TFeriados>(EntityKind::table_entity),
    row<Model::Horarios::THorarios>(EntityKind::table_entity),
    row<Model::MARKUP::TMARKUP>(EntityKind::table_entity),
    row<Model::Maquinas::TMaquinas>(EntityKind::table_entity),
    row<Model::Modelo::TModelo>(EntityKind::table_entity),
    row<Model::Moedas::TMoedas>(EntityKind::table_entity),
    row<Model::OF_Improdutivos::TOF_Improdutivos>(EntityKind::table_entity),
    row<Model::OF_Rejeitos::TOF_Rejeitos>(EntityKind::table_entity),
    row<Model::Notas_Obs::TNotas_Obs>(EntityKind::table_entity),
    row<Model::Paises::TPaises>(EntityKind::table_entity),
    row<Model::Salarios_codigos::TSalarios_codigos>(EntityKind::table_entity),
    row<Model::Setores::TSetores>(EntityKind::table_entity),
    row<Model::TI_Incidentes::TTI_Incidentes>(EntityKind::table_entity),
    row<Model::MarcaProduto::TMarcaProduto>(EntityKind::table_entity),
    row<Model::TI_Tipos::TTI_Tipos>(EntityKind::table_entity),
    row<Model::TipoPGTO::TTipoPGTO>(EntityKind::table_entity),
    row<Model::LK_Setores::TLK_Setores>(EntityKind::table_entity),
    row<Model::Segmento::TSegmento>(EntityKind::table_entity),
    row<Model::Costumer_Chain::TCostumer_Chain>(EntityKind::table_entity),
    row<Model::Grupos::TGrupos>(EntityKind::table_entity),
    row<Model::LK_Grupos::TLK_Grupos>(EntityKind::table_entity),
    row<Model::LK_Vendedores::TLK_Vendedores>(EntityKind::table_entity),
    row<Model::PessoaFJ::TPessoaFJ>(EntityKind::table_entity),
    row<Model::PessoaFJ::TPessoaFJ_NPages>(EntityKind::page_count_row),
    row<Model::Precos::TPrecos>(EntityKind::table_entity),
    row<Model::Precos::TPrecos_NPages>(EntityKind::page_count_row),
    row<Model::Precos::TPrecos_Look>(EntityKind::query_row),
    row<Model::Precos::TClientes_UD>(EntityKind::query_row),
    row<Model::Precos::TPessoas_UD>(EntityKind::query_row),
    row<Model::Precos::TVenda_UD>(EntityKind::query_row),
    row<Model::Precos::TLibera_UD>(EntityKind::query_row),
    row<Model::Unidades::TUnidades>(EntityKind::table_entity),
    row<Model::ContasPR::TContasPR>(EntityKind::table_entity),
    row<Model::Conta_contabil::TConta_contabil>(EntityKind::table_entity),
    row<Model::Plantas::TPlantas>(EntityKind::table_entity),
    row<Model::Lotes::TLotes>(EntityKind::table_entity),
    row<Model::Lotes::TLotes_NPages>(EntityKind::page_count_row),
    row<Model::Lotes::TLotesLivres>(EntityKind::query_row),
    row<Model::Kardex_SubLote::TKardex_SubLote>(EntityKind::table_entity),
    row<Model::Kardex_SubLote::TKardex_SubLote_NPages>(EntityKind::page_count_row),
    row<Model::Kardex_SubLote::TKardex_SubLoteLook>(EntityKind::query_row),
    row<Model::Kardex_Local::TKardex_Local>(EntityKind::table_entity),
    row<Model::Kardex_Local::TKardex_Local_NPages>(EntityKind::page_count_row),
    row<Model::Almoxarifados::TAlmoxarifados>(EntityKind::table_entity),
    row<Model::Almoxarifados::TAlmoxarifados_NPages>(EntityKind::page_count_row),
    row<Model::Inventario::TDataInv>(EntityKind::query_row),
    row<Model::Inventario::TInventario_NPages>(EntityKind::page_count_row),
    row<Model::Inventario::TInventariouUD>(EntityKind::query_row),
    row<Model::Inventario::TAutores>(EntityKind::query_row),
    row<Model::Inventario::TInventario>(EntityKind::table_entity),
    row<Model::ItensNF_UDs::TItensNF_UDs>(EntityKind::table_entity),
    row<Model::ItensNF_UDs::TItensNF_UDs_NPages>(EntityKind::page_count_row),
    row<Model::ItensNF_UDs::TSumario_UDs>(EntityKind::query_row),
    row<Model::ItensNF_UDs::TAuditor_UDs>(EntityKind::query_row),
    row<Model::ItensNF_UDs::TConferir_UDs>(EntityKind::query_row),
    row<Model::Carga::TCarga>(EntityKind::table_entity),
    row<Model::Carga::TCarga_NPages>(EntityKind::page_count_row),
    row<Model::LST_Pedidos_001::TLST_Pedidos_001>(EntityKind::table_entity),
    row<Model::LST_Pedidos_001::TLST_Pedidos_001_NPages>(EntityKind::page_count_row),
    row<Model::Pedidos::TPedidos>(EntityKind::table_entity),
    row<Model::Pedidos::TPedidos_NPages>(EntityKind::page_count_row),
    row<Model::Pedidos::TPedCompra>(EntityKind::query_row),
    row<Model::Pedidos::TRecebe_Itens>(EntityKind::query_row),
    row<Model::Pedidos::TRecebeu>(EntityKind::query_row),
    row<Model::Produtos::TProdutos>(EntityKind::table_entity),
    row<Model::Produtos::TProdutos_NPages>(EntityKind::page_count_row),
    row<Model::Produtos::TProd_Cards>(EntityKind::query_row),
    row<Model::Produtos::TLST_Produtos_001>(EntityKind::query_row),
    row<Model::Produtos::TProd_Look>(EntityKind::query_row),
    row<Model::Produtos::TLK_CategFISC>(EntityKind::query_row),
    row<Model::Elo::TElo>(EntityKind::table_entity),
    row<Model::Elo::TElo_NPages>(EntityKind::page_count_row),
    row<Model::Estrutura10::TEstrutura10>(EntityKind::query_row),
    row<Model::Estrutura10::TEstrutura10_NPages>(EntityKind::page_count_row),
    row<Model::Processos::TProcessos>(EntityKind::table_entity),
    row<Model::Processos::TProcessos_NPages>(EntityKind::page_count_row),
    row<Model::Processos::Tlst_processos_001>(EntityKind::query_row),
    row<Model::OFs_New::TOFs_New>(EntityKind::table_entity),
    row<Model::OFs_New::TOFs_New_NPages>(EntityKind::page_count_row),
    row<Model::OFs_New::TMateriais>(EntityKind::query_row),
    row<Model::Recursos::TRecursos>(EntityKind::table_entity),
    row<Model::Recursos::TLook_Recursos>(EntityKind::query_row),
    row<Model::CEPs::TCEPs>(EntityKind::table_entity),
    row<Model::CEPs::TCEPs_NPages>(EntityKind::page_count_row),
    row<Model::Bairros::TBairros>(EntityKind::table_entity),
    row<Model::Bairros::TBairros_NPages>(EntityKind::page_count_row),
    row<Model::Municipios::TMunicipios>(EntityKind::table_entity),
    row<Model::Municipios::TMunicipios_NPages>(EntityKind::page_count_row),
    row<Model::Pacientes::TPacientes>(EntityKind::table_entity),
    row<Model::Pacientes::TPacientes_NPages>(EntityKind::page_count_row),
    row<Model::NatFiscal::TNatFiscal>(EntityKind::table_entity),
    row<Model::NatFiscal::TNatFiscal_NPages>(EntityKind::page_count_row),
    row<Model::LK_CFOP::TLK_CFOP>(EntityKind::table_entity),
    row<Model::IPI::TIPI>(EntityKind::table_entity),
    row<Model::IPI::TIPI_NPages>(EntityKind::page_count_row),
    row<Model::IPI::TLK_IPI>(EntityKind::query_row),
    row<Model::xUsuarios::TxUsuarios>(EntityKind::table_entity),
};
}  // namespace

// Returns a view of the array, not a copy. The span takes its length from the array, so a new row
// needs no count updated elsewhere, and it stays valid until the program ends.
std::span<const ModelClass> all_classes() { return classes; }

// Finds an entry by its full qualified name. A module name is not enough: TIPI, TIPI_NPages and
// TLK_IPI all share Model.IPI. The search does no trimming or case folding of its own. The
// returned pointer leads into the static array, so the caller must not delete it but may keep it
// for the life of the program.
const ModelClass* find_class(std::string_view qualified_name) {
    // The loop variable must stay a reference: with a copy, the returned address would point to a
    // local that is gone after the return. The scan is linear and stops at the first match, so if
    // two rows shared a name, the later one could not be reached.
    for (const ModelClass& c : classes)
        if (c.entity_class().qualified_name() == qualified_name) return &c;
    // An unknown name is an ordinary result, not an exception, so callers must test for null
    // before using the entry.
    return nullptr;
}

}  // namespace tovrel::model
