#include "host/main_wm.hpp"
