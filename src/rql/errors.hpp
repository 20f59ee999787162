#pragma once
// Errors of the RQL layer. They carry no HTTP status: the web layer answers them with 500.
#include "platform/base/errors.hpp"

namespace tovrel::rql {

using base::EConvertError;
using base::Exception;

// A bad RQL text or a tree the compiler cannot write.
TOVREL_ERROR_CLASS(ERQLException, Exception);

// A back end without a registered compiler (or SQL generator).
TOVREL_ERROR_CLASS(ERQLCompilerNotFound, ERQLException);

}  // namespace tovrel::rql
