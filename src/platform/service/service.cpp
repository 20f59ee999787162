#include "platform/service/service.hpp"
