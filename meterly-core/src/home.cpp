#include "meterly_core/home.hpp"
