// Controller of the resource Unidades, mounted on "/api/unidades": units of measure.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/unidades.hpp"

namespace {
using namespace tovrel::controllers;
using Model::Unidades::TUnidades;

// A search answers every match; without one, the whole table.
const ListProfile unit_list{.row = table_of<TUnidades>(),
                            .paging = Paging::none,
                            .keys = {{"unidade", "Unidade"}, {"Descricao", "Descricao"}},
                            .source = "Unidades",
                            .on_failure = FailureAnswer::empty_body,
                            .all_rows_without_key = true};
}  // namespace

ControllerDecl Controller::Unidades::TUnidadesController::Declare() {
    return listed_controller("Unidades", table_of<TUnidades>(), unit_list);
}
