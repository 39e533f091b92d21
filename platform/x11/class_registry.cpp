#include "platform/x11/class_registry.h"

#include <map>
#include <set>

namespace tolvane {
namespace {

// Key paths compare without a "\" at their end.
std::u16string Normalise(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    return std::u16string(path);
}

class FixedClassRegistry final : public ClassRegistry {
  public:
    void Add(std::u16string_view path, const std::u16string* value) {
        std::u16string key = Normalise(path);
        if (value != nullptr) defaults_[key] = *value;
        // Every key is a sub-key of its parent, up to the root.
        while (!key.empty()) {
            const size_t cut = key.rfind(u'\\');
            const std::u16string parent = cut == std::u16string::npos ? u"" : key.substr(0, cut);
            children_[parent].insert(key.substr(cut == std::u16string::npos ? 0 : cut + 1));
            key = parent;
        }
    }
    std::vector<std::u16string> SubKeys(std::u16string_view path) const override {
        const auto found = children_.find(Normalise(path));
        if (found == children_.end()) return {};
        return {found->second.begin(), found->second.end()};
    }
    std::u16string DefaultValue(std::u16string_view path) const override {
        const auto found = defaults_.find(Normalise(path));
        return found == defaults_.end() ? std::u16string() : found->second;
    }

  private:
    std::map<std::u16string, std::u16string> defaults_;
    std::map<std::u16string, std::set<std::u16string>> children_;
};

}  // namespace

std::unique_ptr<ClassRegistry> MakeFixedClassRegistry(
    const std::vector<std::pair<std::u16string, std::u16string>>& defaults,
    const std::vector<std::u16string>& extraKeys) {
    auto registry = std::make_unique<FixedClassRegistry>();
    for (const auto& [path, value] : defaults) registry->Add(path, &value);
    for (const std::u16string& path : extraKeys) registry->Add(path, nullptr);
    return registry;
}

}  // namespace tolvane
