// Controller of the resource Almoxarifados, mounted on "/api/almoxarifados": warehouses.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/almoxarifados.hpp"

namespace Controller::Almoxarifados {

using namespace tovrel::controllers;
using namespace Model::Almoxarifados;

namespace {

// Pages of up to 200 warehouses, for the list and its counter alike.
const ListProfile warehouses{.row = table_of<TAlmoxarifados>(),
                             .maximum = 200,
                             .fallback = 200,
                             .keys = {{"idalmox", "IdAlmox"}},
                             .default_column = "IdAlmox",
                             .source = "Almoxarifados"};

}  // namespace

ControllerDecl TAlmoxarifadosController::Declare() {
    return listed_controller("Almoxarifados", table_of<TAlmoxarifados>(), warehouses,
                             page_counter(warehouses, table_of<TAlmoxarifados_NPages>(), 10, 200, 200));
}

}  // namespace Controller::Almoxarifados
