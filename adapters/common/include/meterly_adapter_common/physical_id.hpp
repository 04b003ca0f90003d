#pragma once
// The message id of a record that has none of its own: its place in its file.

#include <cstdint>
#include <filesystem>
#include <string>

namespace meterly_adapter_common {

// "physical:{path}:{line}", the path as displayed (bytes that are not UTF-8
// replaced by U+FFFD) and the line number in decimal, as the adapter counts it.
std::string physical_id(const std::filesystem::path& file, std::uint64_t line);

// The same with the displayed path already at hand (saves the conversion per line).
std::string physical_id_from_display(std::string_view displayed_path, std::uint64_t line);

}  // namespace meterly_adapter_common
