#include "event_writer.hpp"
