// The list of sources and their traits is kept once, in the reader; the
// published schema, the man page and the report's colours must say the same.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sources.hpp"
#include "tool_colours.hpp"

namespace {

using Names = std::vector<std::string>;

// Reads a file below VELA_SOURCE_DIR whole and byte for byte; a file that cannot be opened gives
// empty text, so the test fails later, on parsing or searching.
std::string read_doc(const std::string& relative) {
    std::ifstream in(std::string(VELA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the order of vela::kSources, so every comparison below also checks that each document
// lists the sources in the reader's order.
Names source_names(bool (*keep)(const vela::SourceTraits&)) {
    Names names;
    for (const vela::SourceTraits& source : vela::kSources) {
        if (keep(source)) names.emplace_back(source.name);
    }
    return names;
}

// The element must be an array of strings: the conversions throw otherwise, and the throw fails
// the test.
Names strings_of(simdjson::dom::element array) {
    Names out;
    for (const auto item : array.get_array()) out.emplace_back(std::string_view(item.get_string()));
    return out;
}

TEST(SourcesDocumented, SchemaNamesEverySourceAndItsTraits) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(read_doc("docs/output.schema.json"));
    const simdjson::dom::element schema = parser.parse(text);
    // Every source, those read by default apart from those read only when asked for.
    const simdjson::dom::array tools = schema["$defs"]["tool"]["oneOf"].get_array();
    // Asserting the size first stops the test before at(1) can look past the end of a schema with
    // fewer branches.
    ASSERT_EQ(tools.size(), 2u);
    // The two branches are compared by position: the first enum must be the default sources and
    // the second the opt-in ones, each in kSources order.
    EXPECT_EQ(strings_of(tools.at(0)["enum"]), source_names([](const auto& s) { return !s.opt_in; }));
    EXPECT_EQ(strings_of(tools.at(1)["enum"]), source_names([](const auto& s) { return s.opt_in; }));
    EXPECT_NE(std::string_view(tools.at(1)["description"]).find("only when asked"), std::string_view::npos);

    // The rules are also taken by position: the first applies its "if" to the snapshot sources,
    // and the second applies to every tool not in its list, so that list must be exactly the
    // sources that carry reasoning.
    const simdjson::dom::array rules = schema["$defs"]["event"]["allOf"].get_array();
    EXPECT_EQ(strings_of(rules.at(0)["if"]["properties"]["tool"]["enum"]),
              source_names([](const auto& s) { return s.snapshot; }));
    EXPECT_EQ(strings_of(rules.at(1)["if"]["properties"]["tool"]["not"]["enum"]),
              source_names([](const auto& s) { return s.carries_reasoning; }));
}

// The names of "--source" (the default sources, then those read only when
// named) and the per-source sections, in order.
TEST(SourcesDocumented, ManPageListsEverySourceInOrder) {
    const std::string page = read_doc("docs/vela_agent_reader.1");
    // The option's text runs from its own ".It" line up to the next ".It" line.
    const std::size_t option = page.find(".It Fl Fl source Ar name");
    const std::size_t option_end = page.find("\n.It ", option + 1);
    ASSERT_NE(option_end, std::string::npos);
    // Once a line begins with "read by default", names on later ".Cm" lines go to the second list.
    // For example, ".Cm a , b ." adds "a" and "b" and drops the separate "," and "." words.
    Names listed[2];  // before and after "read by default"
    std::size_t part = 0;
    std::istringstream lines(page.substr(option, option_end - option));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("read by default")) part = 1;
        if (!line.starts_with(".Cm ")) continue;
        std::istringstream words(line.substr(4));
        for (std::string word; words >> word;) {
            if (word != "," && word != ".") listed[part].push_back(word);
        }
    }
    EXPECT_EQ(listed[0], source_names([](const auto& s) { return !s.opt_in; }));
    EXPECT_EQ(listed[1], source_names([](const auto& s) { return s.opt_in; }));

    Names sections;
    Names named_only;
    std::istringstream all_lines(page);
    // The loop's increment sets previous to the line just read, so inside the body it holds the
    // line before the current one.
    for (std::string line, previous; std::getline(all_lines, line); previous = line) {
        // A section heading is ".It Cm <name> Pq ...", and its name is the text between the
        // 7-character prefix and " Pq ". For example, ".It Cm kimi Pq Kimi" gives "kimi".
        if (line.starts_with(".It Cm ") && line.find(" Pq ") != std::string::npos) {
            sections.push_back(line.substr(7, line.find(" Pq ") - 7));
        }
        // The sentence marks a section as opt-in only when it is the line directly after a
        // heading. It is credited to the heading read last.
        if (line == "Read only when named." && previous.starts_with(".It Cm ")) named_only.push_back(sections.back());
    }
    EXPECT_EQ(sections, source_names([](const auto&) { return true; }));
    EXPECT_EQ(named_only, source_names([](const auto& s) { return s.opt_in; }));
}

TEST(SourcesDocumented, ReportColoursEverySourceInOrder) {
    Names coloured;
    // Compares only the tool names, in the table's order, so a missing, extra or misplaced colour
    // entry fails the test.
    for (const auto& [tool, colour] : vela_report::kToolColours) coloured.emplace_back(tool);
    EXPECT_EQ(coloured, source_names([](const auto&) { return true; }));
}

}  // namespace
