// Controller of the resource Conta_contabil, mounted on "/api/conta_contabil": the chart
// of accounts.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/conta_contabil.hpp"

namespace {
using namespace tovrel::controllers;
using Model::Conta_contabil::TConta_contabil;

// Defined at namespace scope, so it lives as long as the program and can serve each request.
// Unlike the ContasPR list, it does not set all_rows_without_key.
const ListProfile account_list{
    .row = table_of<TConta_contabil>(),
    .paging = Paging::top,
    .top = 200,
    .keys = {{"reduzidoc", "reduzidoc"}, {"contac", "contac"}, {"descrc", "descrc"}, {"reduzidoconfirp", "reduzidoconfirp"}},
    .default_column = "IdCtaC",
    .source = "Conta_contabil",
    .on_failure = FailureAnswer::empty_body};
}  // namespace

// The table given here and the one in account_list.row must describe the same model type.
ControllerDecl Controller::Conta_contabil::TConta_contabilController::Declare() {
    return listed_controller("Conta_contabil", table_of<TConta_contabil>(), account_list);
}
