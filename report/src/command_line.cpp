/*
 * Parses the arguments into a CommandLine in one left-to-right pass, then checks the combinations
 * that need every argument seen. import, html and watch count only as the first argument, and they
 * change how later arguments are read. After import, everything but the help, --machine and
 * --ledger options is a file name. --out is accepted only after html and --interval only after
 * watch. The first error stops parsing and is returned as a single line of text.
 */
#include "command_line.hpp"

#include <charconv>
#include <string_view>

namespace vela_report {

namespace {

// The largest --interval: one day in seconds.
constexpr int kMaxIntervalSeconds = 86'400;

}  // namespace

const char* const kUsage =
    "usage: vela_usage_report [daily|weekly|monthly|models|tools|sessions|machines] [--source NAME[,NAME...]]\n"
    "                         [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--utc] [--json] [--svg FILE]\n"
    "                         [--machine NAME] [--ledger PATH | --no-ledger]\n"
    "       vela_usage_report html [--out FILE] [--source ...] [--since ...] [--until ...] [--utc] [--machine NAME]\n"
    "                         [--ledger PATH | --no-ledger]\n"
    "       vela_usage_report import [--machine NAME] [--ledger PATH] [FILE...]\n"
    "       vela_usage_report watch [--interval SECONDS] [--source NAME[,NAME...]] [--utc]\n"
    "                         [--machine NAME] [--ledger PATH | --no-ledger]\n"
    "Runs vela_agent_reader, records its events in the usage ledger and prints the usage and cost it holds\n"
    "as a table; reports piped reader output as it stands. See vela_usage_report(1).\n";

std::expected<CommandLine, std::string> parse_command_line(std::span<const char* const> args) {
    CommandLine line;
    bool view_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Takes the next argument by advancing the loop index, so the value is never parsed as an
        // option itself.
        auto value = [&]() -> std::expected<std::string_view, std::string> {
            if (i + 1 >= args.size()) return std::unexpected(std::string(arg) + " needs a value");
            return std::string_view(args[++i]);
        };
        auto day = [&]() -> std::expected<DayKey, std::string> {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            const auto parsed = parse_day(*text);
            // parse_day accepts only a real calendar date in the exact YYYY-MM-DD form.
            if (!parsed)
                return std::unexpected(std::string(arg) + " takes a date as YYYY-MM-DD, not \"" + std::string(*text) +
                                       "\"");
            return *parsed;
        };
        auto text_into = [&](std::optional<std::string>& into) -> std::expected<void, std::string> {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            // An explicit empty value counts as missing.
            if (text->empty()) return std::unexpected(std::string(arg) + " needs a value");
            into = std::string(*text);
            return {};
        };
        const bool import_option = arg == "--help" || arg == "-h" || arg == "--machine" || arg == "--ledger";
        if (line.import && !import_option) {
            // A lone "-" is kept as a file name, and any other argument starting with a dash is
            // rejected.
            if (arg.starts_with("-") && arg != "-") {
                return std::unexpected("import takes no \"" + std::string(arg) + "\"");
            }
            line.files.emplace_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--machine" || arg == "--ledger") {
            if (auto ok = text_into(arg == "--machine" ? line.machine : line.ledger); !ok)
                return std::unexpected(ok.error());
        } else if (arg == "--no-ledger") {
            line.no_ledger = true;
        } else if (arg == "import" && i == 0) {
            line.import = true;
        } else if (arg == "html" && i == 0) {
            line.html = true;
            // html counts as the view, so a view name after it is an unexpected argument.
            view_given = true;
        } else if (arg == "--out" && line.html) {
            auto path = value();
            if (!path) return std::unexpected(path.error());
            if (path->empty()) return std::unexpected("--out needs a value");
            line.out = std::string(*path);
        } else if (arg == "watch" && i == 0) {
            line.watch = true;
        } else if (arg == "--interval" && line.watch) {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            const char* end = text->data() + text->size();
            // from_chars must consume the whole text, so "10s" fails. Values outside 2 to 86400
            // fail as well.
            const auto [stop, error] = std::from_chars(text->data(), end, line.interval_seconds);
            if (error != std::errc{} || stop != end || line.interval_seconds < 2 ||
                line.interval_seconds > kMaxIntervalSeconds) {
                return std::unexpected("--interval takes whole seconds from 2 to " +
                                       std::to_string(kMaxIntervalSeconds) + ", not \"" + std::string(*text) + "\"");
            }
        } else if (arg == "--utc") {
            line.report.utc = true;
        } else if (arg == "--json") {
            line.json = true;
        } else if (arg == "--svg") {
            auto path = value();
            if (!path) return std::unexpected(path.error());
            line.svg_path = std::string(*path);
        } else if (arg == "--since" || arg == "--until") {
            auto parsed = day();
            if (!parsed) return std::unexpected(parsed.error());
            (arg == "--since" ? line.report.since : line.report.until) = *parsed;
        } else if (arg == "--source") {
            auto list = value();
            if (!list) return std::unexpected(list.error());
            line.sources = std::string(*list);
            // A later --source replaces the earlier list rather than adding to it.
            line.report.tools.clear();
            // "all": every source the reader knows, so no filter.
            for (std::size_t start = 0; *list != "all";) {
                const std::size_t comma = list->find(',', start);
                // When comma is npos, npos - start is still past the end, so substr takes the rest
                // of the list.
                const std::string_view name = list->substr(start, comma - start);
                if (name.empty()) return std::unexpected("--source takes source names separated by commas");
                line.report.tools.emplace(name);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        } else if (!arg.starts_with("-") && !view_given) {
            bool known = false;
            for (const ViewText& view : kViews) {
                if (arg == view.name) {
                    line.report.view = view.view;
                    known = true;
                }
            }
            if (!known) return std::unexpected("unknown view \"" + std::string(arg) + "\"");
            view_given = true;
        } else {
            return std::unexpected("unexpected argument \"" + std::string(arg) + "\"");
        }
    }
    if (line.html && (line.json || line.svg_path)) return std::unexpected("html takes no --json or --svg");
    // The ledger options are checked here because either may come before the other.
    if (line.ledger && line.no_ledger) return std::unexpected("--ledger and --no-ledger exclude each other");
    if (line.watch) {
        // The screen shows today and the last hours as they are now.
        const char* other = view_given          ? "view"
                            : line.json         ? "--json"
                            : line.svg_path     ? "--svg"
                            : line.report.since ? "--since"
                            : line.report.until ? "--until"
                                                : nullptr;
        // The first conflicting option found is the one named in the error.
        if (other != nullptr) return std::unexpected(std::string("watch takes no ") + other);
    }
    // For views --machine becomes the report filter. For import it is not used as a filter.
    if (!line.import) line.report.machine = line.machine;
    return line;
}

}  // namespace vela_report
