#pragma once
// One Antigravity conversation database turned into usage events (events.hpp):
// its rows (database.hpp) with the model each call is made under.
//
// A database that cannot be read fails with a message naming it, and the caller
// fails the whole source with that message.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "meterly_adapter_antigravity/database.hpp"
#include "meterly_adapter_antigravity/events.hpp"
#include "meterly_adapter_antigravity/records.hpp"

namespace meterly_adapter_antigravity::parser {

// The usage events of one database in creation order: the steps' (each usage,
// then its retries), then the generators'.
TextResult<std::vector<AntigravityUsageEvent>> parse_sqlite_file(const std::filesystem::path& path);

// The file name without its last extension, or "unknown" when it is not UTF-8.
std::string session_id_of(const std::filesystem::path& path);

// Models of the rows of one database (all normalised).

// The model of the last generator that names one.
std::optional<std::string> default_model(const std::vector<IndexedGenerator>& generators);
// The step's own model, else the database's default.
std::optional<std::string> step_model(const StepMetadata& step, const std::optional<std::string>& default_model);
// The generator's own model (text, number, its usage's number), else `running`
// unchanged: the model of the nearest earlier generator that had one.
void advance_generator_model(const GeneratorMetadata& generator, std::optional<std::string>& running);

}  // namespace meterly_adapter_antigravity::parser
