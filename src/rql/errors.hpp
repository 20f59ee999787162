#pragma once
// Errors of the RQL layer. They are plain errors (not EMVCException), so the engine
// answers both with status 500.
#include "platform/web/exceptions.hpp"

namespace tovrel::rql {

using web::Exception;

// A bad RQL text or a tree the compiler cannot write.
TOVREL_ERROR_CLASS(ERQLException, Exception);

// A back end without a registered compiler (or SQL generator).
TOVREL_ERROR_CLASS(ERQLCompilerNotFound, ERQLException);

}  // namespace tovrel::rql
