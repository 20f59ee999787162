// Controller of the resource Carga, mounted on "/api/carga": the shipping volumes
// (loads) of the dispatch terminals, kept in ItensNF_Volumes.
#include "controllers/controller_classes.hpp"
#include "controllers/data_module.hpp"
#include "controllers/itensnf_uds.hpp"
#include "controllers/standard_actions.hpp"
#include "model/carga.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::controllers::loads {

using namespace Model::Carga;

// Every volume counts, with its customer where one exists.
constexpr std::string_view volumes_with_customer = "PessoaFJ RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON PessoaFJ.IdPess = ITV.IdPess";

const ListProfile volumes_list{.row = table_of<TCarga>(),
                               .default_offset = 0,
                               .default_size = 10,
                               .maximum = 100,
                               .fallback = 100,
                               .keys = {{"iduser", "ITV.IdUser", Match::equal_int},
                                        {"qtdesaldo", "ITV.QtdeSaldo", Match::equal_float},
                                        {"maiorque_qtdesaldo", "ITV.QtdeSaldo", Match::greater_float}},
                               .combination = Combination::all_and,
                               .no_key_condition = "ITV.IdUdV > 0",
                               .select =
                                   "ITV.IdUdV, ITV.IdUser, ITV.QtdeUD, ITV.QtdeSaldo, ITV.DataMvto, ITV.OperadorUD, ITV.IdPess, "
                                   "PessoaFJ.MARCA AS Fantasia, PessoaFJ.CNPJ",
                               .source = volumes_with_customer,
                               .order = "ITV.IdUdV DESC"};

// The counter's keys are named apart from the list's ("qtdsaldo"), and it has one more.
const ListProfile volumes_page_count{.row = table_of<TCarga_NPages>(),
                                     .paging = Paging::page_count,
                                     .default_size = 10,
                                     .maximum = 100,
                                     .fallback = 100,
                                     .keys = {{"iduser", "ITV.IdUser", Match::equal_int},
                                              {"maiorque_iduser", "ITV.IdUser", Match::greater_int},
                                              {"qtdsaldo", "ITV.QtdeSaldo", Match::equal_float},
                                              {"maiorque_qtdsaldo", "ITV.QtdeSaldo", Match::greater_float}},
                                     .combination = Combination::all_and,
                                     .no_key_condition = "ITV.IdUdV > 0",
                                     .source = volumes_with_customer};

// --- commands ----------------------------------------------------------------------------

// The customer of a new volume; without one (or with the placeholder 606) none is opened.
constexpr std::string_view no_customer = "606";

// The insert reads its own key back in the same batch: the volume this call opened, even
// when others open volumes at the same moment; NULL when the user does not exist.
const CommandStatement open_volume_statement{
    " INSERT INTO ItensNF_Volumes (IdUser, IdPess, DataMvto, OperadorUD, QtdeUD) "
    "SELECT TOP (1) :IdUser AS IdUser, :IdPess AS IdPess, GetDate() AS Agora, Registro + '/' + Nome AS RegNome, "
    "0 AS QtdeUD  FROM Usuarios WHERE (IdUser = :IdUser);SELECT SCOPE_IDENTITY() AS IdUdV",
    {{"IdUser", "iduser"}, {"IdPess", "idpess"}}};

const CommandDecl open_volume{.keys = {{"iduser"}}};

constexpr std::string_view volume_columns =
    "SELECT TOP (1) ITV.IdUdV, ITV.IdUser, ITV.QtdeUD, ITV.QtdeSaldo, ITV.DataMvto, ITV.OperadorUD, PessoaFJ.IdPess, "
    "PessoaFJ.MARCA AS Fantasia, PessoaFJ.CNPJ FROM PessoaFJ RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON "
    "PessoaFJ.IdPess = ITV.IdPess";

// Opens the volume and answers it. A user that does not exist opens none and is refused:
// the newest volume of the table would be another terminal's, which this one would fill.
Answer open_volume_answer(const ActionRequest& request) {
    std::int64_t opened = 0;
    const CommandSteps steps{.prepare =
                                 [](CommandBody& body) {
                                     const std::string customer = body.get_string("idpess");
                                     if (customer.empty() || customer == no_customer)
                                         throw web::EMVCException("Carga sem cliente: \"idpess\" ausente, vazio ou 606");
                                 },
                             .after_statements =
                                 [&opened](CommandContext& context) {
                                     const auto key = context.read_integer(open_volume_statement);
                                     if (!key)
                                         throw web::EMVCException("Carga não aberta: o usuário \"iduser\" " +
                                                                  context.body().get_string("iduser") + " não existe");
                                     opened = *key;
                                 }};
    run_command(request.body, open_volume, main_data_module(), steps);
    return list_answer(FailureAnswer::statement_text, table_of<TCarga>(), request, [opened](SqlStatement& sql) {
        sql << volume_columns << " WHERE (ITV.IdUdV = " << std::to_string(opened) << ")";
    });
}

const CommandDecl set_customer{.keys = {{"idpess"}, {"idudv"}},
                               .statements = {
                                   {"UPDATE ItensNF_Volumes SET IdPess = :IdPess FROM ItensNF_Volumes WHERE (IdUdV = :IdUdV)",
                                    {{"IdPess", "idpess"}, {"IdUdV", "idudv"}}},
                               }};

const CommandDecl set_customer_and_mark{
    .keys = {{"idpess"}, {"idudv"}, {"tlib"}},
    .statements = {
        {"UPDATE ItensNF_Volumes SET IdPess = :IdPess, TLib = :TLib FROM ItensNF_Volumes WHERE (IdUdV = :IdUdV)",
         {{"IdPess", "idpess"}, {"TLib", "tlib"}, {"IdUdV", "idudv"}}},
    }};

const CommandDecl scrap_volume{
    .keys = {{"idudv"}},
    .holds = {shipping_units::volume_held()},
    .statements = {
        {"UPDATE ItensNF_UDs SET IdUdV = 0 FROM ItensNF_UDs WHERE (IdUdV = :IdUdV)", {{"IdUdV", "idudv"}}},
        {"DELETE ItensNF_Volumes FROM ItensNF_Volumes WHERE (IdUdV = :IdUdV)", {{"IdUdV", "idudv"}}},
    }};

// Closing fixes both counts to the volume's units (a volume without units keeps its
// counts: the grouped sub-select has no row for it), then back-fills the work order of
// every unit whose lot names a project of its product.
const CommandDecl close_volume{
    .keys = {{"idudv"}},
    .holds = {shipping_units::volume_held()},
    .statements = {
        {"UPDATE ItensNF_Volumes SET QtdeUD = nUDs, QtdeSaldo = nUDs FROM (SELECT ItensNF_Volumes.IdUdV, "
         "COUNT(ItensNF_UDs.IdUD) AS nUDs FROM ItensNF_Volumes INNER JOIN ItensNF_UDs ON ItensNF_Volumes.IdUdV = "
         "ItensNF_UDs.IdUdV GROUP BY ItensNF_Volumes.IdUdV HAVING (ItensNF_Volumes.IdUdV = :IdUdV)) AS b1 "
         "WHERE ItensNF_Volumes.IdUdV = b1.IdUdV",
         {{"IdUdV", "idudv"}}},
        {"UPDATE ItensNF_UDs SET IdOF = xIdOF FROM (SELECT TOP (10000) ItensNF_UDs.IdUD, ItensNF_UDs.LoteOF, "
         "Projetos.Projeto, OFs_New.IdOF AS xIdOF FROM ItensNF_UDs INNER JOIN OFs_New ON ItensNF_UDs.IdProd = "
         "OFs_New.IdProd INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ AND ItensNF_UDs.LoteOF = Projetos.Projeto "
         "WHERE (ItensNF_UDs.IdOF = 0) AND (Isnumeric(dbo.ItensNF_UDs.LoteOF) = 1) AND (NOT (LoteOF LIKE N'%[^0-9]%')) "
         "AND (LEN(dbo.ItensNF_UDs.LoteOF) < 10) ORDER BY ItensNF_UDs.IdUD DESC) AS B1 WHERE ItensNF_UDs.IdUD = b1.IdUD",
         {}},
    }};

}  // namespace tovrel::controllers::loads

tovrel::controllers::ControllerDecl Controller::Carga::TCargaController::Declare() {
    using namespace tovrel::controllers;
    using namespace tovrel::controllers::loads;
    auto c = standard_controller(resource_entry("Carga"), table_of<TCarga>());
    c.add(get_action("", "GetCarga", list_action(volumes_list)))
        .add(get_action("/npages", "GetCargaNPages", list_action(volumes_page_count)))
        .add(post_action("/nova_carga", "NovaCarga", open_volume_answer))
        .add(post_action("/marca_cliente", "MarcaCliente", command_action(set_customer, integer_keys({"idpess", "idudv"}))))
        .add(post_action("/marca_carga", "MarcaCarga",
                         command_action(set_customer_and_mark, integer_keys({"idpess", "idudv", "tlib"}))))
        .add(post_action("/zap_carga", "ZapCarga", command_action(scrap_volume)))
        .add(post_action("/findar_carga", "FindaCarga", command_action(close_volume, integer_keys({"idudv"}))));
    return c.arrange({"GetCarga", "GetCargaNPages", "GetCargaByID", "UpdateCargaByID", "NovaCarga", "MarcaCliente",
                      "MarcaCarga", "ZapCarga", "FindaCarga", "DeleteCarga", "CreateCarga", "BulkCreateCarga"});
}
