// Controller of the resource LK_CFOP, mounted on "/api/lk_cfops".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lk_cfop.hpp"

namespace Controller::LK_CFOP {

using namespace tovrel::controllers;
using Model::LK_CFOP::TLK_CFOP;

// The natures a purchase may use, each with its display text "code < code > purpose".
// The table's column is "Saida"; the condition names it with its accent.
const ListProfile purchase_natures{
    .row = table_of<TLK_CFOP>(),
    .default_offset = 0,
    .default_size = 100,
    .maximum = 200,
    .fallback = 200,
    .keys = {{"codnatf", "codnatf"}},
    .default_column = "codnatf",
    .fixed_conditions = {"Ver_Compras = 1", "Saída = 0"},
    .select = "CodNatF, RTRIM(CAST(CodNatF AS VarChar)) + ' < ' + CAST(CodNatF AS Nvarchar) + ' > ' + Finalidade AS TXT",
    .source = "NatFiscal"};

ControllerDecl TLK_CFOPController::Declare() {
    return listed_controller("LK_CFOP", table_of<TLK_CFOP>(), purchase_natures);
}

}  // namespace Controller::LK_CFOP
