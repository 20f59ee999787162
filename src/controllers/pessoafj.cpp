// Controller of the resource PessoaFJ, mounted on "/api/pessoafj": partners, their paged
// search and page counter, and the create that stamps a new partner.
#include <chrono>
#include <ctime>

#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "controllers/store.hpp"
#include "model/pessoafj.hpp"

namespace {
using namespace tovrel::controllers;
using Model::PessoaFJ::TPessoaFJ;
using Model::PessoaFJ::TPessoaFJ_NPages;

// "ativa" comes last, so when given it decides: Ativa equal to its integer, ordered by Ativa.
const std::vector<SearchKey> partner_keys{
    {"marca", "marca"},       {"razao", "razao"},   {"CNPJ", "CNPJ"},     {"InscricaoEST", "InscricaoEST"},
    {"endereco", "endereco"}, {"cidade", "cidade"}, {"idpess", "idpess"}, {"ativa", "Ativa", Match::equal_int}};

// The list also reads four columns that no property maps; the rows ignore them.
const ListProfile& partner_list() {
    static const std::string columns = column_list(TPessoaFJ::Class()) + ", Fabrica, Paiz, Nfe_aCredSN, PDV_LinhasFinais";
    static const ListProfile profile{
        .row = table_of<TPessoaFJ>(), .keys = partner_keys, .default_column = "IdPess", .select = columns, .source = "PessoaFJ"};
    return profile;
}

const ListProfile partner_pages{.row = table_of<TPessoaFJ_NPages>(),
                                .paging = Paging::page_count,
                                .keys = partner_keys,
                                .default_column = "IdPess",
                                .source = "PessoaFJ"};

tovrel::TDateTime local_now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millisecond = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return tovrel::encode_date_time({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_sec, static_cast<int>(millisecond)});
}

// A new partner starts without a fiscal regime and registered now, whatever the body says;
// update and bulk create store what they are given.
Answer create_partner(const ActionRequest& request) {
    auto partner = store::read_entity(TPessoaFJ::Class(), request.body);
    partner->set<std::string>("RegimeFiscal", "SEM REGIME FISCAL");
    partner->set<tovrel::TDateTime>("DataCad", local_now());
    store::insert(*partner);
    return Answer{200, store::entity_json(*partner), {}};
}
}  // namespace

ControllerDecl Controller::PessoaFJ::TPessoaFJController::Declare() {
    // Declared with the standard create so that it keeps its place among the standard
    // routes, then given its own handler.
    ResourceEntry entry = resource_entry("PessoaFJ");
    entry.standard |= action_create;
    ControllerDecl controller = standard_controller(entry, table_of<TPessoaFJ>());
    for (auto& a : controller.actions)
        if (a.name == "CreatePessoaFJ") a = post_action("", a.name, create_partner);
    return controller
        .add(get_action("", "GetPessoaFJ", [](const ActionRequest& r) { return list_answer(partner_list(), r); }))
        .add(get_action("/npages", "GetPessoaFJNPages",
                        [](const ActionRequest& r) { return list_answer(partner_pages, r); }));
}
