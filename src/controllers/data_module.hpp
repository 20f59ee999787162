#pragma once
// The data module a command runs its statements on: a TMainDATAM of its own, whose
// connection opens with the first statement and closes when the module is freed.
#include "controllers/command.hpp"

namespace tovrel::controllers {

// Creates one data module per call.
DataModuleFactory main_data_module();

}  // namespace tovrel::controllers
