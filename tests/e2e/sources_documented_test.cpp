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

std::string read_doc(const std::string& relative) {
    std::ifstream in(std::string(VELA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Names source_names(bool (*keep)(const vela::SourceTraits&)) {
    Names names;
    for (const vela::SourceTraits& source : vela::kSources) {
        if (keep(source)) names.emplace_back(source.name);
    }
    return names;
}

Names strings_of(simdjson::dom::element array) {
    Names out;
    for (const auto item : array.get_array()) out.emplace_back(std::string_view(item.get_string()));
    return out;
}

TEST(SourcesDocumented, SchemaNamesEverySourceAndItsTraits) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(read_doc("docs/output.schema.json"));
    const simdjson::dom::element schema = parser.parse(text);
    EXPECT_EQ(strings_of(schema["$defs"]["tool"]["enum"]), source_names([](const auto&) { return true; }));

    const simdjson::dom::array rules = schema["$defs"]["event"]["allOf"].get_array();
    EXPECT_EQ(strings_of(rules.at(0)["if"]["properties"]["tool"]["enum"]),
              source_names([](const auto& s) { return s.snapshot; }));
    EXPECT_EQ(strings_of(rules.at(1)["if"]["properties"]["tool"]["not"]["enum"]),
              source_names([](const auto& s) { return s.carries_reasoning; }));

    // "... read only when asked for by name (...): a, b."
    const std::string_view tool = schema["$defs"]["tool"]["description"];
    const std::size_t colon = tool.rfind("): ");
    ASSERT_NE(colon, std::string_view::npos) << tool;
    Names opt_in;
    std::istringstream words(std::string(tool.substr(colon + 3)));
    for (std::string word; words >> word;) opt_in.push_back(word.substr(0, word.size() - 1));  // "a," and "b."
    EXPECT_EQ(opt_in, source_names([](const auto& s) { return s.opt_in; }));
}

// The names of "--source" and the per-source sections, in order.
TEST(SourcesDocumented, ManPageListsEverySourceInOrder) {
    const std::string page = read_doc("docs/vela_agent_reader.1");
    const Names all = source_names([](const auto&) { return true; });

    // The list ends with the first ".Cm" line that ends a sentence.
    const std::size_t option = page.find(".It Fl Fl source");
    ASSERT_NE(option, std::string::npos);
    Names listed;
    std::istringstream lines(page.substr(option));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(".Cm ")) continue;
        std::istringstream words(line.substr(4));
        for (std::string word; words >> word;) {
            if (word != "," && word != ".") listed.push_back(word);
        }
        if (line.ends_with(" .")) break;
    }
    EXPECT_EQ(listed, all);

    // What a run without the option leaves out: the sources named between
    // "Without this option" and "is read only when named".
    const std::size_t without = page.find("Without this option", option);
    const std::size_t when_named = page.find("read only when named", without);
    ASSERT_NE(when_named, std::string::npos);
    Names left_out;
    std::istringstream sentence(page.substr(without, when_named - without));
    for (std::string line; std::getline(sentence, line);) {
        if (line.starts_with(".Cm ")) left_out.push_back(line.substr(4));
    }
    EXPECT_EQ(left_out, source_names([](const auto& s) { return s.opt_in; }));

    // Each source's section; an opt-in source's opens with the rule.
    Names sections;
    Names opt_in_sections;
    std::istringstream all_lines(page);
    for (std::string line; std::getline(all_lines, line);) {
        if (line.starts_with(".It Cm ") && line.find(" Pq ") != std::string::npos) {
            sections.push_back(line.substr(7, line.find(" Pq ") - 7));
            std::string first;
            std::getline(all_lines, first);
            if (first == "Read only when named.") opt_in_sections.push_back(sections.back());
        }
    }
    EXPECT_EQ(sections, all);
    EXPECT_EQ(opt_in_sections, source_names([](const auto& s) { return s.opt_in; }));
}

TEST(SourcesDocumented, ReportColoursEverySourceInOrder) {
    Names coloured;
    for (const auto& [tool, colour] : vela_report::kToolColours) coloured.emplace_back(tool);
    EXPECT_EQ(coloured, source_names([](const auto&) { return true; }));
}

}  // namespace
