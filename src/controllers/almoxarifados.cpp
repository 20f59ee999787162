// Controller of the resource Almoxarifados, mounted on "/api/almoxarifados": warehouses.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/almoxarifados.hpp"

namespace Controller::Almoxarifados {

using namespace tovrel::controllers;
using namespace Model::Almoxarifados;

namespace {

// Pages of up to 200 warehouses, for the list and its counter alike.
const ListProfile warehouses{
    .row = table_of<TAlmoxarifados>(),
    .maximum = 200,
    .fallback = 200,
    .keys = {{"idalmox", "IdAlmox"}},
    .default_column = "IdAlmox",
    .source = "Almoxarifados"};

const ListProfile page_counter = [] {
    ListProfile counter = warehouses;
    counter.row = table_of<TAlmoxarifados_NPages>();
    counter.paging = Paging::page_count;
    return counter;
}();

}  // namespace

ControllerDecl TAlmoxarifadosController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Almoxarifados"), table_of<TAlmoxarifados>());
    c.get("", "GetAlmoxarifados", list_action(warehouses))
        .get("/npages", "GetAlmoxarifadosNPages", list_action(page_counter));
    return c;
}

}  // namespace Controller::Almoxarifados
