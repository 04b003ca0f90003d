// The page in a real browser: Debian's headless Chromium loads the page that
// vela_usage_report html made from the fixture stream, with a small script
// added for the test that clicks table headers and lists what the page
// fetched; the DOM it dumps is compared with the --json aggregate and the
// terminal table of the same data. Screenshots at desktop and phone width (and
// in dark mode) are left in the build tree under report/screenshots/.
//
// Chromium is kept off the network: every host name fails to resolve and
// every request goes to a closed port on this machine, so that its own
// background requests (updates, time) never leave it either.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;

// Made for this day, so that the page does not change with the clock.
constexpr const char* kToday = "2025-03-05";

std::optional<fs::path> chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (fs::exists(path)) return fs::path(path);
    }
    return std::nullopt;
}

class PageInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        browser_ = chromium();
        if (browser_) return;
        // CI installs it (scripts/setup-debian): there its absence is a failure.
        if (std::getenv("CI") != nullptr) FAIL() << "chromium is not installed (apt-get install chromium)";
        GTEST_SKIP() << "chromium is not installed";
    }

    e2e::RunOutput report(std::vector<std::string> args, const fs::path& input = e2e::fixture_path("stream.jsonl")) {
        return e2e::run_reader({.args = std::move(args),
                                .env = {{"TZ", "UTC0"}, {"HOME", dir_.path().string()}},
                                .program = VELA_REPORT_BINARY,
                                .stdin_path = input.string()});
    }

    // The page of `input` as a file, with `extra` (a test's script) after it.
    fs::path page(const std::string& name, const std::string& extra = {},
                  const fs::path& input = e2e::fixture_path("stream.jsonl")) {
        const fs::path path = dir_.path() / name;
        const auto made = report({"html", "--utc", "--until", kToday, "--out", path.string()}, input);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        if (!extra.empty()) e2e::write_text(path, e2e::read_text(path) + extra);
        return path;
    }

    // Chromium's run over `page` with `args`; its console lines are on standard error.
    e2e::RunOutput browse(const fs::path& page, std::vector<std::string> args) {
        const fs::path profile = dir_.path() / ("profile-" + std::to_string(runs_++));
        std::vector<std::string> all{"--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--user-data-dir=" + profile.string(),
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-default-apps",
                                     "--host-resolver-rules=MAP * ~NOTFOUND",
                                     "--proxy-server=127.0.0.1:1",
                                     "--enable-logging=stderr",
                                     "--v=0",
                                     "--hide-scrollbars"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("file://" + page.string());
        return e2e::run_reader({.args = all,
                                .env = {{"HOME", dir_.path().string()}, {"PATH", "/usr/bin:/bin"}},
                                .program = browser_->string(),
                                .kill_after_seconds = 120});
    }

    std::string dom(const fs::path& page) {
        const auto run = browse(page, {"--dump-dom"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        console_ = console_lines(run.err);
        return run.out;
    }

    static std::vector<std::string> console_lines(const std::string& log) {
        std::vector<std::string> lines;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    std::optional<fs::path> browser_;
    e2e::TempDir dir_;
    int runs_ = 0;
    std::vector<std::string> console_;  // of the last dom()
};

std::vector<std::string> all_matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

std::string first_match(const std::string& text, const std::string& pattern) {
    const auto found = all_matches(text, pattern);
    return found.empty() ? std::string("(none)") : found.front();
}

// The "totals" of --json as the page's columns hold them: Input, Output,
// Cache read, Cache write, Reasoning, Events, Unpriced, Cost (-1 unpriced).
std::vector<std::string> json_totals(const std::string& json) {
    const std::string totals = first_match(json, R"re("totals":\{([^}]*)\})re");
    std::vector<std::string> values;
    for (const char* key :
         {"input", "output", "cacheRead", "cacheWrite", "reasoning", "events", "unpricedEvents", "costMicros"}) {
        const std::string value = first_match(totals, std::string("\"") + key + "\":([0-9a-z]+)");
        values.push_back(value == "null" ? "-1" : value);
    }
    return values;
}

// A table's footer, sort values and texts of its count cells.
std::string footer_of(const std::string& dom, const std::string& id) {
    return first_match(dom, "id=\"" + id + R"re("[^>]*>[\s\S]*?<tfoot>([\s\S]*?)</tfoot>)re");
}

// The first cell of each body row, in order, as the injected script wrote them.
std::vector<std::string> orders(const std::string& dom) {
    return all_matches(dom, R"re(<pre class="order">([^<]*)</pre>)re");
}

// Clicks the headers in order and writes each table's first column after
// each click; focuses the bar'th bar of the charts and writes what the page
// then shows; lists what the page loaded.
std::string clicking(const std::vector<std::pair<std::string, int>>& clicks, int bar = -1) {
    std::string script = "<script>\nconst clicks = [";
    for (const auto& [table, column] : clicks) script += "[\"" + table + "\"," + std::to_string(column) + "],";
    script += "];\nconst BAR = " + std::to_string(bar) + ";";
    script += R"js(
for (const [table, column] of clicks) {
  document.querySelector("#" + table + " thead th:nth-child(" + column + ")").click();
  const order = document.createElement("pre");
  order.className = "order";
  order.textContent = Array.from(document.querySelectorAll("#" + table + " tbody tr"), (tr) => tr.cells[0].textContent).join("|");
  document.body.appendChild(order);
}
const bar = BAR < 0 ? null : document.querySelectorAll("svg .bar")[BAR];
if (bar) {
  bar.focus();
  // focus() sends no focus event while the window itself has none, as a
  // headless browser's may not yet when this runs: the event the browser
  // would send is then sent here, to the page's own handler.
  if (!document.hasFocus()) bar.dispatchEvent(new FocusEvent("focus"));
  const tip = document.createElement("pre");
  tip.id = "tip-shown";
  tip.textContent = (document.getElementById("tip").hidden ? "hidden: " : "") + document.getElementById("tip").textContent;
  document.body.appendChild(tip);
}
window.addEventListener("load", () => {
  const loaded = document.createElement("pre");
  loaded.id = "loaded";
  loaded.textContent = performance.getEntriesByType("resource").map((e) => e.name).join(" ");
  document.body.appendChild(loaded);
});
</script>
)js";
    return script;
}

TEST_F(PageInBrowser, HoldsTheTotalsOfJsonAndTheTerminalAndSortsByAClickedHeader) {
    const std::vector<std::pair<std::string, int>> clicks = {
        {"models", 2}, {"models", 2}, {"models", 1}, {"tools", 9}, {"sessions", 3}};
    const std::string page_dom = dom(page("page.html", clicking(clicks, 3)));
    EXPECT_EQ(console_, std::vector<std::string>{}) << "console messages while loading";
    EXPECT_EQ(first_match(page_dom, R"re(<pre id="loaded">([^<]*)</pre>)re"), "") << "the page fetched something";

    // Every table's footer holds the totals of --json, as the terminal shows them.
    const auto json = report({"--json", "--utc", "--until", kToday});
    const auto expected = json_totals(json.out);
    const auto terminal = report({"tools", "--utc", "--until", kToday});
    std::istringstream total_line(first_match(terminal.out, R"re(\n(Total[^\n]*))re"));
    std::vector<std::string> terminal_texts;
    for (std::string word; total_line >> word;) terminal_texts.push_back(word);
    terminal_texts.erase(terminal_texts.begin());
    for (const char* table : {"tools", "models", "sessions"}) {
        SCOPED_TRACE(table);
        const std::string footer = footer_of(page_dom, table);
        EXPECT_EQ(all_matches(footer, R"re(data-v="(-?[0-9]+)")re"), expected);
        EXPECT_EQ(all_matches(footer, R"re(<td[^>]*>([^<]*)</td>)re"), terminal_texts);
    }

    // The headline figures: all, this month and the last 30 days, as --json over those days.
    const struct {
        const char* figure;
        const char* since;
    } figures[] = {{"all", nullptr}, {"month", "2025-03-01"}, {"last-30-days", "2025-02-04"}};
    for (const auto& f : figures) {
        SCOPED_TRACE(f.figure);
        std::vector<std::string> args{"--json", "--utc", "--until", kToday};
        if (f.since != nullptr) args.insert(args.end(), {"--since", f.since});
        const auto cost = json_totals(report(args).out).back();
        EXPECT_EQ(first_match(page_dom,
                              std::string("data-figure=\"") + f.figure + R"re("><dt>[^<]*</dt><dd data-v="([^"]*)")re"),
                  cost == "-1" ? "" : cost);
    }
    EXPECT_EQ(first_match(page_dom, R"re(data-figure="events"><dt>[^<]*</dt><dd data-v="([^"]*)")re"), expected[5]);
    EXPECT_EQ(first_match(page_dom, R"re(data-figure="unpriced"><dt>[^<]*</dt><dd data-v="([^"]*)")re"), expected[6]);

    // Numbers: largest first, then the other way; texts: first first. Rows
    // that tie keep their order.
    const std::vector<std::string> sorted = {
        "claude-opus-4|gpt-5|qwen3-coder-plus|gemini-2.5-pro|my-local-model|claude-sonnet-4|(no model)",
        "(no model)|claude-sonnet-4|my-local-model|gemini-2.5-pro|qwen3-coder-plus|gpt-5|claude-opus-4",
        "(no model)|claude-opus-4|claude-sonnet-4|gemini-2.5-pro|gpt-5|my-local-model|qwen3-coder-plus",
        "amp|opencode|gemini|qwen|hermes",
        "8ce4d55b3c14|5931d9af1955|9fb4a321795b|fd698d991879|38f38c752dae|7dde9dd54d3a|323330175906",
    };
    EXPECT_EQ(orders(page_dom), sorted);

    // A focused bar tells its value (the fourth bar of the last 90 days).
    EXPECT_EQ(first_match(page_dom, R"re(<pre id="tip-shown">([^<]*)</pre>)re"), "2025-03-02: $9.88 (amp $9.88)");
}

// Without script the page holds the same tables and numbers, its rows in the
// order of the terminal views (models.utc.txt).
TEST_F(PageInBrowser, WithoutScriptTheTablesAreThere) {
    // The page's own policy, made to forbid every script.
    const fs::path shown = page("page.html");
    std::string text = e2e::read_text(shown);
    const std::string allowed = "script-src 'unsafe-inline'";
    ASSERT_NE(text.find(allowed), std::string::npos);
    e2e::write_text(shown, text.replace(text.find(allowed), allowed.size(), "script-src 'none'"));
    const auto run = browse(shown, {"--dump-dom"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find("class=\"js\""), std::string::npos) << "the script ran";
    const auto expected = json_totals(report({"--json", "--utc", "--until", kToday}).out);
    for (const char* table : {"tools", "models", "sessions"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(all_matches(footer_of(run.out, table), R"re(data-v="(-?[0-9]+)")re"), expected);
    }
    const std::string models = first_match(run.out, R"re(id="models"[^>]*>[\s\S]*?<tbody>([\s\S]*?)</tbody>)re");
    EXPECT_EQ(all_matches(models, R"re(<tr><td class="text">([^<]*)</td>)re"),
              (std::vector<std::string>{"claude-opus-4", "gpt-5", "claude-sonnet-4", "gemini-2.5-pro",
                                        "qwen3-coder-plus", "(no model)", "my-local-model"}));
}

// The checks above would catch a page that fetches or fails: here one does both.
TEST_F(PageInBrowser, AFetchOrAScriptErrorIsSeen) {
    const std::string page_dom = dom(
        page("bad.html", "<img src=\"http://127.0.0.1:9/x.png\"><script>no_such_function();</script>" + clicking({})));
    EXPECT_EQ(first_match(page_dom, R"re(<pre id="loaded">([^<]*)</pre>)re"), "http://127.0.0.1:9/x.png");
    ASSERT_EQ(console_.size(), 2u);
    EXPECT_NE(console_[0].find("Content Security Policy"), std::string::npos) << console_[0];
    EXPECT_NE(console_[1].find("no_such_function is not defined"), std::string::npos) << console_[1];
}

TEST_F(PageInBrowser, HostileNamesAreText) {
    const std::string hostile = "<img src=x onerror=alert(1)>";
    const std::string event =
        R"({"at":"2025-03-01T10:00:00Z","cacheRead":0,"cacheWrite":0,"id":"ID","input":5,"model":"MODEL","output":1,)"
        R"("pricing":null,"reasoning":0,"session":"s1","tool":"TOOL","type":"event"})";
    auto line = [&](const std::string& id, const std::string& tool, const std::string& model) {
        std::string text = event;
        text.replace(text.find("TOOL"), 4, tool);
        text.replace(text.find("MODEL"), 5, model);
        return text.replace(text.find("ID"), 2, id) + "\n";
    };
    const fs::path input = dir_.path() / "hostile.jsonl";
    e2e::write_text(
        input, line("a", hostile, "</script><script>alert(2)</script>") + line("b", "amp", hostile) +
                   R"({"sources":[{"events":1,"skipped":1,"status":"partial","tool":")" + hostile +
                   R"("},{"events":1,"skipped":0,"status":"ok","tool":"amp"}],"truncated":false,"type":"status"})" +
                   "\n");
    const std::string page_dom = dom(page("hostile.html", clicking({}), input));
    EXPECT_EQ(console_, std::vector<std::string>{});
    EXPECT_EQ(page_dom.find("<img"), std::string::npos);
    EXPECT_EQ(all_matches(page_dom, "(<script)").size(), 2u) << "the page's script and the test's only";
    // In the tools, models and sessions tables and the note on sources read in part.
    EXPECT_EQ(all_matches(page_dom, "(&lt;img src=x onerror=alert\\(1\\)&gt;)").size(), 4u);
    EXPECT_EQ(all_matches(page_dom, "(&lt;/script&gt;&lt;script&gt;alert\\(2\\)&lt;/script&gt;)").size(), 1u);
}

TEST_F(PageInBrowser, ScreenshotsAtDesktopAndPhoneWidth) {
    const fs::path shown = page("page.html");
    const fs::path dir = fs::path(VELA_BUILD_DIR) / "report" / "screenshots";
    fs::create_directories(dir);
    const struct {
        const char* name;
        const char* size;
        bool dark;
    } shots[] = {{"page-desktop.png", "1280,1500", false},
                 {"page-phone.png", "390,2600", false},
                 {"page-desktop-dark.png", "1280,1500", true}};
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        const fs::path png = dir / shot.name;
        fs::remove(png);
        std::vector<std::string> args{std::string("--window-size=") + shot.size, "--screenshot=" + png.string()};
        if (shot.dark) args.push_back("--force-dark-mode");
        const auto run = browse(shown, args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(console_lines(run.err), std::vector<std::string>{});
        const std::string image = e2e::read_text(png);
        ASSERT_GT(image.size(), 10000u);
        EXPECT_EQ(image.substr(1, 3), "PNG");
    }
}

}  // namespace
