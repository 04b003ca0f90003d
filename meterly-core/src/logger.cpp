#include "meterly_core/logger.hpp"
