/*
 * Reads one conversation database into usage events and decides which model each event belongs to.
 * read_conversation feeds ConversationEvents the conversation time, the generator rows and the
 * step rows. RowModels keeps the model a generator names, so later steps without their own model
 * inherit it. finish settles the generators' held-back events once every step is in. The seen-time
 * set is cleared for each file, while the memos live across files.
 */
#include "meterly_adapter_antigravity/parser.hpp"

#include "meterly_adapter_common/file_time.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_antigravity::parser {

namespace fs = std::filesystem;

namespace {

// The events of one database, made as its rows are read. The steps' events come
// first and take their times at once; the generators are read before the steps,
// so their events wait, built but without a time, until the steps are done.
class ConversationEvents final : public ConversationRows {
public:
    ConversationEvents(UsageContext context, LoadMemos& memos, SeenTimes& seen)
        : context_(std::move(context)), memos_(memos), seen_(seen), models_(memos.models) {}

    void conversation_time(std::optional<TimestampMs> time) override { context_.conversation_time = time; }

    void generator(const GeneratorMetadata& generator) override {
        models_.add_generator(generator);
        context_.api_provider.reset();  // only steps name one
        // This generator's events are labelled with the running model, which comes from the
        // usage's own number when the generator names no model.
        context_.model = models_.running();
        const auto add = [&](const ModelUsage& usage) {
            if (auto event = usage_event(usage, context_, memos_))
                waiting_.push_back({std::move(*event), generator.time});
        };
        if (generator.usage) add(*generator.usage);
        for (const ModelUsage& retry : generator.retry_usages) add(retry);
    }

    void step(const StepMetadata& step) override {
        context_.api_provider = step.api_provider;
        context_.own_time = step.time;
        context_.model = models_.step_model(step);
        if (step.usage) append_usage_event(events_, seen_, *step.usage, context_, memos_);
        for (const ModelUsage& retry : step.retry_usages) append_usage_event(events_, seen_, retry, context_, memos_);
    }

    // Every event, the generators' after the steps'.
    std::vector<AntigravityUsageEvent> finish() && {
        events_.reserve(events_.size() + waiting_.size());
        for (auto& [event, own_time] : waiting_) {
            // Each waiting event gets its own generator's time in the context just before
            // settle_time, so one generator's time never carries over to another's event.
            context_.own_time = own_time;
            settle_time(event, context_, seen_);
            events_.push_back(std::move(event));
        }
        return std::move(events_);
    }

private:
    struct Waiting {
        AntigravityUsageEvent event;
        std::optional<TimestampMs> own_time;
    };

    UsageContext context_;
    LoadMemos& memos_;
    SeenTimes& seen_;
    RowModels models_;
    std::vector<AntigravityUsageEvent> events_;
    std::vector<Waiting> waiting_;
};

}  // namespace

// The file stem is the session id, so "abc.db" gives "abc"; a stem that is not valid UTF-8 becomes
// "unknown".
std::string session_id_of(const fs::path& path) {
    std::string stem = path.stem().string();
    if (!meterly_core::utils::is_valid_utf8(stem)) return "unknown";
    return stem;
}

// A text that yields a name wins; the number is tried only when there is no text or the text
// yields nothing.
std::optional<std::string_view> RowModels::own(std::optional<std::string_view> text, std::optional<std::uint64_t> id) {
    if (text) {
        if (auto model = names_.of_text(*text)) return model;
    }
    if (id) return names_.of_id(*id);
    return std::nullopt;
}

// A generator that names its own model sets both the default for later steps and the running model
// for its own events. Otherwise only the running model changes, following the usage's number. With
// neither, both stay as they were.
void RowModels::add_generator(const GeneratorMetadata& generator) {
    if (const auto model = own(generator.model_text, generator.model_id)) {
        default_ = model;
        running_ = model;
    } else if (generator.usage && generator.usage->model_id) {
        running_ = names_.of_id(*generator.usage->model_id);
    }
}

// A step without its own model inherits the last model a generator named, or has none before any
// generator named one.
std::optional<std::string_view> RowModels::step_model(const StepMetadata& step) {
    if (auto model = own(step.model_text, step.model_id)) return model;
    return default_;
}

TextResult<std::vector<AntigravityUsageEvent>> parse_sqlite_file(const fs::path& path, LoadMemos& memos,
                                                                 SeenTimes& seen) {
    const TimestampMs file_time =
        meterly_adapter_common::file_modified_ms_or(path, 0, meterly_adapter_common::MtimeOverflow::fail);
    // Seen times are kept per database, so each new file starts with none.
    seen.clear();
    ConversationEvents events({.session_id = SharedText(session_id_of(path)), .file_time = file_time}, memos, seen);
    // Read errors are passed up unchanged, and the events built so far are discarded.
    if (auto read = read_conversation(path, events); !read) return std::unexpected(std::move(read.error()));
    return std::move(events).finish();
}

}  // namespace meterly_adapter_antigravity::parser
