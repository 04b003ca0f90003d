#include "meterly_adapter_common/jsonl.hpp"
