/*
 * Splits slash-separated path text into typed components that view the text. PathComponents may
 * first yield a root for leading slashes or a current marker for a leading '.', then yields parent
 * for '..' and normal names, skipping empty and '.' pieces. components_below matches a directory's
 * components against a path's and returns the walker at what remains.
 */
#include "meterly_adapter_common/path_components.hpp"

namespace meterly_adapter_common {

// Components order first by kind, then by name; kinds other than normal carry an empty name, so
// any two parents compare equal.
std::strong_ordering PathComponent::operator<=>(const PathComponent& other) const noexcept {
    if (kind != other.kind) return kind <=> other.kind;
    const int c = name.compare(other.name);  // bytewise, as unsigned bytes
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

PathComponents::PathComponents(std::string_view path) noexcept : rest_(path) {}

PathComponents PathComponents::after_separator(std::string_view rest) noexcept {
    PathComponents walk(rest);
    // A walker made here yields no root or current component, since its text already follows a
    // separator: leading slashes and a '.' are skipped as pieces.
    walk.at_start_ = false;
    return walk;
}

std::optional<PathComponent> PathComponents::next() noexcept {
    if (at_start_) {
        at_start_ = false;
        if (!rest_.empty() && rest_.front() == '/') {
            while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
            return PathComponent{PathComponent::Kind::root, {}};
        }
        if (rest_ == "." || rest_.starts_with("./")) {
            // Only the dot is removed, so the slash after it gives an empty piece that the loop
            // skips; for "./a" the walk gives current, then a.
            rest_.remove_prefix(1);
            return PathComponent{PathComponent::Kind::current, {}};
        }
    }
    while (!rest_.empty()) {
        const std::size_t slash = rest_.find('/');
        const std::string_view piece = rest_.substr(0, slash);
        rest_.remove_prefix(slash == std::string_view::npos ? rest_.size() : slash + 1);
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return PathComponent{PathComponent::Kind::parent, {}};
        return PathComponent{PathComponent::Kind::normal, piece};
    }
    return std::nullopt;
}

std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> out;
    PathComponents walk(path);
    while (auto component = walk.next()) out.push_back(*component);
    return out;
}

std::optional<PathComponents> components_below(std::string_view path, std::string_view dir) noexcept {
    PathComponents rest(path);
    PathComponents prefix(dir);
    // For path "/a/b/c" and dir "/a", root and a match, and the returned walker goes on with b and
    // c; a dir of "/a/x" gives nullopt.
    while (auto expected = prefix.next()) {
        const auto actual = rest.next();
        if (!actual || *actual != *expected) return std::nullopt;
    }
    return rest;
}

bool has_relative_path_text(std::string_view path) noexcept {
    return path.find_first_not_of('/') != std::string_view::npos;
}

std::string_view parent_path_text(std::string_view path) noexcept {
    if (!has_relative_path_text(path)) return path;
    std::size_t end = path.size();
    if (path.back() != '/') {  // the last name goes (a trailing separator is an empty one)
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) return {};
        end = slash + 1;
    }
    while (end > 1 && path[end - 1] == '/') --end;  // and the separators before it, but not a root
    return path.substr(0, end);
}

std::string_view filename_text(std::string_view path) noexcept {
    if (!has_relative_path_text(path) || path.back() == '/') return {};
    return path.substr(path.rfind('/') + 1);  // the whole text when it holds no separator
}

}  // namespace meterly_adapter_common
