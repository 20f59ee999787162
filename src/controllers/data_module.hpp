#pragma once
// The data module a command runs its statements on: a private connection on the
// definition "MSSQL_Demo" and one query, opened by the first statement and closed
// when the module is freed.
#include "controllers/command.hpp"

namespace tovrel::controllers {

// Creates one data module per call.
DataModuleFactory main_data_module();

}  // namespace tovrel::controllers
