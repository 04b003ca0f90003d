#pragma once
// Facts a recording keeps per tool while a run's lines come (how many lines,
// their times), to be read at the run's closing line, when the failed sources
// are known. A source's lines come together, so the last tool looked up is
// kept at hand.

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vela_report {

template <class Facts>
class PerTool {
public:
    PerTool() = default;
    PerTool(PerTool&& other) noexcept : facts_(std::move(other.facts_)) {}
    PerTool& operator=(PerTool&& other) noexcept {
        facts_ = std::move(other.facts_);
        last_ = nullptr;
        return *this;
    }

    Facts& operator[](std::string_view tool) {
        if (last_ == nullptr || last_name_ != tool) {
            auto found = facts_.find(tool);
            if (found == facts_.end()) found = facts_.emplace(std::string(tool), Facts{}).first;
            last_name_ = found->first;
            last_ = &found->second;
        }
        return *last_;
    }
    auto begin() const { return facts_.begin(); }
    auto end() const { return facts_.end(); }
    bool empty() const { return facts_.empty(); }

private:
    std::map<std::string, Facts, std::less<>> facts_;
    Facts* last_ = nullptr;
    std::string_view last_name_;  // a key of facts_
};

}  // namespace vela_report
