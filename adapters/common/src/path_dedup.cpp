/*
 * Drops repeated paths from a list, keeping the first of each in its original order. What counts
 * as the same path is chosen per call: the native text as it stands, a key rebuilt from the parsed
 * components, or the canonical path with links resolved.
 */
#include "meterly_adapter_common/path_dedup.hpp"

#include <unordered_set>

#include "meterly_adapter_common/path_components.hpp"

namespace meterly_adapter_common {

namespace {

// Components joined by "/": a root gives a leading "/", a leading "." stays.
// Names never contain "/", so different component lists give different keys.
std::string components_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    PathComponents walk(path);
    while (auto component = walk.next()) {
        if (component->kind == PathComponent::Kind::root) {
            key += '/';
            continue;
        }
        // A separator goes before each component except the first, and none right after the root's
        // "/". So root, "a" and "b" give "/a/b", not "//a/b".
        if (!key.empty() && key.back() != '/') key += '/';
        switch (component->kind) {
            case PathComponent::Kind::current:
                key += '.';
                break;
            case PathComponent::Kind::parent:
                key += "..";
                break;
            default:
                key += component->name;
                break;
        }
    }
    return key;
}

}  // namespace

std::string path_identity_key(const std::filesystem::path& path, PathIdentity identity) {
    switch (identity) {
        case PathIdentity::exact_text:
            return path.native();
        case PathIdentity::components:
            return components_key(path.native());
        case PathIdentity::canonical: {
            std::error_code ec;
            std::filesystem::path canonical = std::filesystem::canonical(path, ec);
            // A path that cannot be resolved, for example one that does not exist, is keyed by its
            // own text, so it is still compared with the others.
            return ec ? path.native() : canonical.native();
        }
    }
    // Reached only for a value outside the three enumerators.
    return path.native();
}

void remove_repeated_paths(std::vector<std::filesystem::path>& paths, PathIdentity identity) {
    std::unordered_set<std::string> seen;
    std::vector<std::filesystem::path> kept;
    kept.reserve(paths.size());
    for (auto& path : paths) {
        // insert().second is true only for the first path with a given key, so only that one is
        // moved into kept. Replacing the whole vector afterwards means the moved-from entries
        // never remain in it.
        if (seen.insert(path_identity_key(path, identity)).second) kept.push_back(std::move(path));
    }
    paths = std::move(kept);
}

}  // namespace meterly_adapter_common
