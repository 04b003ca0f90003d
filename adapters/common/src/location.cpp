#include "meterly_adapter_common/location.hpp"
