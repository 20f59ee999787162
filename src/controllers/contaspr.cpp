// Controller of the resource ContasPR, mounted on "/api/contaspr": receivables and payables.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/contaspr.hpp"

namespace {
using namespace tovrel::controllers;
using Model::ContasPR::TContasPR;

// A search answers the first 200 matches; without one, the whole table.
const ListProfile receivables_list{
    .row = table_of<TContasPR>(),
    .paging = Paging::top,
    .top = 200,
    .keys = {{"idcontaspr", "idcontaspr"}, {"valor", "valor"}, {"dcto", "dcto"}, {"obs", "obs"}},
    .source = "ContasPR",
    .on_failure = FailureAnswer::empty_body,
    .all_rows_without_key = true};
}  // namespace

ControllerDecl Controller::ContasPR::TContasPRController::Declare() {
    return standard_controller(resource_entry("ContasPR"), table_of<TContasPR>())
        .get("", "GetContasPR", [](const ActionRequest& r) { return list_answer(receivables_list, r); });
}
