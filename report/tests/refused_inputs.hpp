/*
 * Builds the inputs that the reader-output parser must refuse, each paired with the error line
 * expected for it. One well-formed event line and one closing line serve as templates, and the
 * with lambda swaps a single fragment to make each bad variant. A prefix of 3000 good lines pushes
 * some refusals many blocks into a stream.
 */
#pragma once
// Inputs that are not the reader's output, each with the one line that refuses
// it: the report end to end says it for each, and the stream says the same
// whichever pieces the input comes in.

#include <string>
#include <string_view>
#include <vector>

namespace vela_report::testing {

struct RefusedInput {
    std::string input;
    std::string error;
};

inline std::vector<RefusedInput> refused_inputs() {
    const std::string event =
        R"({"at":"2025-01-02T03:04:05.6Z","cacheRead":0,"cacheWrite":0,"id":"a","input":10,"model":"m","output":20,)"
        R"("pricing":null,"reasoning":0,"session":"s","tool":"amp","type":"event"})";
    const std::string closing = R"({"sources":[],"truncated":false,"type":"status"})";
    // Replaces the first occurrence of from; from must be present, since a miss gives npos and
    // replace then throws std::out_of_range.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string line = event;
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    // Many good lines first: the refusal comes blocks later, with its number.
    std::string many;
    for (int i = 0; i < 3000; ++i) many += with("\"id\":\"a\"", "\"id\":\"a" + std::to_string(i) + "\"") + "\n";
    // Most bad event lines are followed by a closing line, so the only fault is the one in the
    // line itself; the last case pads one line with 2 << 20 = 2097152 spaces.
    return {
        {"", "no input: expected the JSON lines of vela_agent_reader"},
        {"hello\n", "line 1: not a JSON object"},
        {"[1,2]\n" + closing + "\n", "line 1: not a JSON object"},
        {event + "\n", "the input ends without the reader's closing line (the reader did not finish)"},
        {with("\"input\":10", "\"input\":\"10\"") + "\n" + closing + "\n", "line 1: \"input\" is not a count"},
        {with("\"input\":10", "\"input\":-1") + "\n" + closing + "\n", "line 1: \"input\" is not a count"},
        {with("\"model\":\"m\"", "\"model\":7") + "\n" + closing + "\n", "line 1: \"model\" is not a string"},
        {with("\"at\":\"2025-01-02T03:04:05.6Z\"", "\"at\":\"2025-01-02 03:04\"") + "\n" + closing + "\n",
         "line 1: \"at\" is not an event time"},
        {with("\"pricing\":null", "\"pricing\":{\"costMicros\":1.5}") + "\n" + closing + "\n",
         "line 1: \"costMicros\" is not a count"},
        {with("\"tool\":\"amp\",", "") + "\n" + closing + "\n", "line 1: an event line lacks a member"},
        {with("\"input\":10", "\"input\":10,\"input\":10") + "\n" + closing + "\n", "line 1: \"input\" appears twice"},
        {with("\"type\":\"event\"", "\"type\":\"other\"") + "\n" + closing + "\n",
         "line 1: unknown \"type\" \"other\""},
        {with("\"tool\":\"amp\"", "\"tool\":\"a\\\"mp\"") + "\n" + closing + "\n", "line 1: \"tool\" holds an escape"},
        {event + " x\n" + closing + "\n", "line 1: not a JSON object"},
        {event + "\n" + event.substr(0, 40) + "\n" + closing + "\n", "line 2: not a JSON object"},
        {closing + "\n" + event + "\n", "line 2: a line after the closing line"},
        {R"({"sources":[{"events":1,"status":"ok","tool":"amp"}],"truncated":false,"type":"status"})"
         "\n",
         "line 1: a source status lacks a member"},
        {R"({"sources":[],"truncated":"no","type":"status"})"
         "\n",
         "line 1: \"truncated\" is not a boolean"},
        {many + "{\"type\":\n" + closing + "\n", "line 3001: not a JSON object"},
        {many, "the input ends without the reader's closing line (the reader did not finish)"},
        {many + closing + "\n" + event, "line 3002: a line after the closing line"},
        {many + std::string(2 << 20, ' ') + "\n" + closing + "\n", "line 3001: longer than any line of the reader"},
    };
}

}  // namespace vela_report::testing
