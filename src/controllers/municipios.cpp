// Controller of the resource Municipios, mounted on "/api/municipios".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/municipios.hpp"

namespace Controller::Municipios {

using namespace tovrel::controllers;
using Model::Municipios::TMunicipios;
using Model::Municipios::TMunicipios_NPages;

// Skips 10 municipalities unless told otherwise; pages of 32, an unusable fetch gives 32.
const ListProfile municipalities{
    .row = table_of<TMunicipios>(),
    .default_offset = 10,
    .default_size = 32,
    .maximum = 100,
    .fallback = 32,
    .keys = {{"mun_nome", "MUN_NOME"}, {"mun_ibge", "MUN_IBGE"}, {"mun_uf", "MUN_UF"}, {"idmun", "IdMun"}},
    .default_column = "IdMun",
    .source = "Municipios"};

// The counter names its columns in lower case, but for IdMun.
ListProfile municipality_pages() {
    ListProfile counter = page_counter(municipalities, table_of<TMunicipios_NPages>(), 32, 100, 32);
    counter.keys = {{"mun_nome", "mun_nome"}, {"mun_ibge", "mun_ibge"}, {"mun_uf", "mun_uf"}, {"IdMun", "IdMun"}};
    return counter;
}

ControllerDecl TMunicipiosController::Declare() {
    return listed_controller("Municipios", table_of<TMunicipios>(), municipalities, municipality_pages());
}

}  // namespace Controller::Municipios
