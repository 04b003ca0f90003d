#include "meterly_core/fast.hpp"
