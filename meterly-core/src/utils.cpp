#include "meterly_core/utils.hpp"
