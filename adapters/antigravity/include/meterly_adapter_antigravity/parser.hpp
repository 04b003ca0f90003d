#pragma once
// One Antigravity conversation database turned into usage events (events.hpp):
// its rows (database.hpp) with the model each call is made under.
//
// A database that cannot be read fails with a message naming it, and the caller
// fails the whole source with that message.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_antigravity/database.hpp"
#include "meterly_adapter_antigravity/events.hpp"
#include "meterly_adapter_antigravity/records.hpp"

namespace meterly_adapter_antigravity::parser {

// The usage events of one database in creation order: the steps' (each usage,
// then its retries), then the generators'. `memos` and `seen` are the load's,
// shared by its databases; the events live no longer than `memos`.
TextResult<std::vector<AntigravityUsageEvent>> parse_sqlite_file(const std::filesystem::path& path, LoadMemos& memos,
                                                                 SeenTimes& seen);

// The file name without its last extension, or "unknown" when it is not UTF-8.
std::string session_id_of(const std::filesystem::path& path);

// The models of the rows of one database (all normalised), taken in as its
// generators are read.
class RowModels {
public:
    explicit RowModels(ModelNames& names) : names_(names) {}

    // The next generator: its own model (text, number, its usage's number), when
    // it has one, becomes the running model.
    void add_generator(const GeneratorMetadata& generator);
    // The model of the generator added last: its own, else that of the nearest
    // earlier generator that had one.
    std::optional<std::string_view> running() const { return running_; }
    // The step's own model, else the default: the model of the last generator
    // that names one by its text or number (usage numbers do not count).
    std::optional<std::string_view> step_model(const StepMetadata& step);

private:
    std::optional<std::string_view> own(std::optional<std::string_view> text, std::optional<std::uint64_t> id);

    ModelNames& names_;
    std::optional<std::string_view> running_;
    std::optional<std::string_view> default_;
};

}  // namespace meterly_adapter_antigravity::parser
