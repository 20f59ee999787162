// Controller of the resource Bairros, mounted on "/api/bairros".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/bairros.hpp"

namespace Controller::Bairros {

using namespace tovrel::controllers;
using Model::Bairros::TBairros;
using Model::Bairros::TBairros_NPages;

// Skips 10 districts and pages by 100 unless told otherwise.
const ListProfile districts{
    .row = table_of<TBairros>(),
    .default_offset = 10,
    .default_size = 100,
    .maximum = 100,
    .fallback = 100,
    .keys = {{"bai_no", "BAI_NO"}, {"bai_no_abrev", "BAI_NO_ABREV"}, {"ufe_sg", "UFE_SG"}, {"idbairro", "IdBairro"}},
    .default_column = "IdBairro",
    .source = "Bairros"};

// Counts in pages of 32 (not the list's 100) and names its columns in lower case.
ListProfile district_pages() {
    ListProfile counter = page_counter(districts, table_of<TBairros_NPages>(), 32, 100, 32);
    counter.keys = {{"bai_no", "bai_no"}, {"bai_no_abrev", "bai_no_abrev"}, {"ufe_sg", "ufe_sg"}, {"idbairro", "idbairro"}};
    counter.default_column = "idbairro";
    return counter;
}

ControllerDecl TBairrosController::Declare() {
    return listed_controller("Bairros", table_of<TBairros>(), districts, district_pages());
}

}  // namespace Controller::Bairros
