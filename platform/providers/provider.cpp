/*
 * Keeps the untyped half of the container: values stored as shared_ptr<void> beside the address of
 * their provider. The header's read() asks find() first; on a miss it runs beginCreate(), the
 * factory, endCreate() and remember(), so a dependency read inside a factory is stored before the
 * value that needs it.
 */
#include "platform/providers/provider.h"

#include <algorithm>

namespace tobrix::platform {

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
    for (auto& o : overrides) {
        overridden_.push_back(o.provider);
        // Seeded as if already created, so read() finds the value and skips the factory. A null
        // value counts as a miss there, and the factory runs.
        created_.emplace_back(o.provider, std::move(o.value));
    }
}

ProviderContainer::~ProviderContainer() {
    // Later values may use earlier ones: release them newest first.
    while (!created_.empty()) {
        created_.back().second.reset();
        created_.pop_back();
    }
    // Drops just the key maps. Members still held outside live on, and their deleters skip the
    // erase.
    families_.clear();
}

bool ProviderContainer::isOverridden(const ProviderBase& provider) const {
    return std::find(overridden_.begin(), overridden_.end(), &provider) != overridden_.end();
}

QStringList ProviderContainer::overrideNames() const {
    QStringList names;
    for (const ProviderBase* provider : overridden_) {
        names.append(provider->name());
    }
    return names;
}

std::shared_ptr<void> ProviderContainer::find(const ProviderBase* provider) const {
    for (const auto& [p, value] : created_) {
        if (p == provider) {
            return value;
        }
    }
    return nullptr;
}

void ProviderContainer::remember(const ProviderBase* provider, std::shared_ptr<void> value) {
    created_.emplace_back(provider, std::move(value));
}

void ProviderContainer::beginCreate(const ProviderBase* provider) {
    if (std::find(creating_.begin(), creating_.end(), provider) != creating_.end()) {
        // Thrown before the push; the outer read() clears the entry while unwinding.
        throw ProviderStateError(
            (QStringLiteral("Provider ") + provider->name() + QStringLiteral(" depends on itself"))
                .toStdString());
    }
    creating_.push_back(provider);
}

void ProviderContainer::endCreate(const ProviderBase* provider) {
    creating_.erase(std::remove(creating_.begin(), creating_.end(), provider), creating_.end());
}

}  // namespace tobrix::platform
