#pragma once
// Data locations named by an environment variable: a comma-separated list whose
// pieces are trimmed of white space and whose empty pieces are dropped.
//
// A result of none means "the variable does not count": the adapter then uses
// its default location. A list (possibly empty) replaces the default entirely.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace meterly_adapter_common {

// What a set value that is not valid UTF-8 means.
enum class NonUtf8Value {
    unset,        // the variable does not count
    whole_piece,  // the raw value, untrimmed and unsplit, is the one piece
};

// What a set value that gives no piece (empty, white space, only commas) means.
enum class EmptyValue {
    no_pieces,            // an empty list: no location and no default
    unset_when_blank,     // blank after trimming: the variable does not count;
                          // a value of commas still gives an empty list
    unset_when_no_piece,  // no piece at all: the variable does not count
};

struct PathListRules {
    NonUtf8Value non_utf8 = NonUtf8Value::unset;
    EmptyValue empty = EmptyValue::no_pieces;
};

// The value of the environment variable `name`, none when it is not set.
std::optional<std::string_view> env_value(const char* name);

// Splits at every ",", trims each piece of Unicode white space, drops empty pieces.
std::vector<std::filesystem::path> split_path_list(std::string_view text);

// The list for a variable's value (none when the variable is not set).
std::optional<std::vector<std::filesystem::path>> path_list_from_value(std::optional<std::string_view> value,
                                                                       PathListRules rules = {});

// The list for the environment variable `name`.
std::optional<std::vector<std::filesystem::path>> env_path_list(const char* name, PathListRules rules = {});

// The variable's value trimmed of white space, when it is set, valid UTF-8 and
// not blank; else none. For variables that name one location and are not split.
std::optional<std::filesystem::path> env_single_path(const char* name);
// The same for a value (none when the variable is not set).
std::optional<std::filesystem::path> single_path_from_value(std::optional<std::string_view> value);

}  // namespace meterly_adapter_common
