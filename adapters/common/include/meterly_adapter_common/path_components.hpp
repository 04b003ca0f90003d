#pragma once
// A path split into its components, the way paths are compared and matched
// throughout the adapters: separators are collapsed, a trailing separator adds
// nothing, and a "." component counts only at the very start of a relative path.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace meterly_adapter_common {

struct PathComponent {
    // Declared in comparison order: a root sorts before ".", before "..",
    // before every name.
    enum class Kind : std::uint8_t { root, current, parent, normal };

    Kind kind = Kind::normal;
    std::string_view name;  // the bytes of a normal component; empty otherwise

    bool operator==(const PathComponent&) const = default;
    // Kind first, then the names bytewise.
    std::strong_ordering operator<=>(const PathComponent& other) const noexcept;
};

// Walks the components of a path text ("/" separated) without copying it.
class PathComponents {
public:
    explicit PathComponents(std::string_view path) noexcept;
    std::optional<PathComponent> next() noexcept;

    // The components of what follows a separator inside a path: no root, and
    // a leading "." is not a component of its own.
    static PathComponents after_separator(std::string_view rest) noexcept;

private:
    std::string_view rest_;
    bool at_start_ = true;
};

// All components of `path`, as views into it.
std::vector<PathComponent> path_components(std::string_view path);

// The components of `path` that follow those of `dir`; none when the
// components of `dir` are not the first ones of `path`.
std::optional<PathComponents> components_below(std::string_view path, std::string_view dir) noexcept;

// What std::filesystem::path gives for a path text, as views into the text and
// without splitting the whole path into components: has_relative_path,
// parent_path and filename.
bool has_relative_path_text(std::string_view path) noexcept;
std::string_view parent_path_text(std::string_view path) noexcept;
std::string_view filename_text(std::string_view path) noexcept;

}  // namespace meterly_adapter_common
