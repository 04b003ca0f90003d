/*
 * Builds "physical:<path>:<line>" identifiers from a displayed path and a line number. A
 * filesystem path is first turned into text by utf8_lossy.
 */
#include "meterly_adapter_common/physical_id.hpp"

#include <charconv>

#include "meterly_adapter_common/utf8_lossy.hpp"

namespace meterly_adapter_common {

std::string physical_id_from_display(std::string_view displayed_path, std::uint64_t line) {
    constexpr std::string_view kPrefix = "physical:";
    // Twenty chars hold the largest uint64_t, 18446744073709551615, so to_chars always fits.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
    std::string id;
    id.reserve(kPrefix.size() + displayed_path.size() + 1 + static_cast<std::size_t>(end - digits));
    // For example, "/a/b.jsonl" and 42 give "physical:/a/b.jsonl:42".
    id.append(kPrefix).append(displayed_path).append(1, ':').append(digits, end);
    return id;
}

std::string physical_id(const std::filesystem::path& file, std::uint64_t line) {
    return physical_id_from_display(utf8_lossy(file.native()), line);
}

}  // namespace meterly_adapter_common
