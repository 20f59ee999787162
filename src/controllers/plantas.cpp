// Controller of the resource Plantas, mounted on "/api/plantas": the company's own
// plants, listed from the partners marked as branch.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/plantas.hpp"

namespace {
using namespace tovrel::controllers;
using Model::Plantas::TPlantas;

// The five first plants, active ones first; the list computes Ativou and MR itself.
const ListProfile plant_list{.row = table_of<TPlantas>(),
                             .paging = Paging::top,
                             .top = 5,
                             .keys = {{"idpess", "idpess"}, {"marca", "MARCA"}, {"razao", "Razao"}},
                             .default_column = "IdPess",
                             .fixed_conditions = {"Filial = 1"},
                             .select =
                                 "CASE WHEN Ativa = 1 THEN 'Sim' ELSE NULL END AS Ativou, MARCA + ' - ' + Razao AS MR, "
                                 "IdPess, IdGrupo, MARCA, Razao, CNPJ, InscricaoEST, InscricaoM, InscricaoCCM, Ativa, "
                                 "TipoTAXA, Filial, Cancelado",
                             .source = "PessoaFJ",
                             .order = "Ativa DESC",
                             .on_failure = FailureAnswer::empty_body};
}  // namespace

ControllerDecl Controller::Plantas::TPlantasController::Declare() {
    return listed_controller("Plantas", table_of<TPlantas>(), plant_list);
}
