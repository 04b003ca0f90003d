#include "meterly_adapter_common/files.hpp"
