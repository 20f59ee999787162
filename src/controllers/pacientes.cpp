// Controller of the resource Pacientes, mounted on "/api/pacientes".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/pacientes.hpp"

namespace Controller::Pacientes {

using namespace tovrel::controllers;
using Model::Pacientes::TPacientes;
using Model::Pacientes::TPacientes_NPages;

// Each pair maps the name used in the request to the column searched, so a renamed column changes
// only the second half and clients keep their parameter names.
const ListProfile patients{
    .row = table_of<TPacientes>(),
    .default_offset = 0,
    .default_size = 10,
    .maximum = 100,
    .fallback = 100,
    .keys = {{"idpct", "IdPct"}, {"nome", "NOME"}, {"rg", "RG"}, {"cns", "CNS"}, {"prontuario", "Prontuario"}},
    .default_column = "IdPct",
    .source = "Pacientes"};

ControllerDecl TPacientesController::Declare() {
    // These sizes repeat those of the patients profile and must follow them when they change.
    return listed_controller("Pacientes", table_of<TPacientes>(), patients,
                             page_counter(patients, table_of<TPacientes_NPages>(), 10, 100, 100));
}

}  // namespace Controller::Pacientes
