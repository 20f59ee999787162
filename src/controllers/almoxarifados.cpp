// Controller of the resource Almoxarifados, mounted on "/api/almoxarifados".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/almoxarifados.hpp"

TOVREL_STANDARD_CONTROLLER(Almoxarifados, Model::Almoxarifados::TAlmoxarifados)
