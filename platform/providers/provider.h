#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tobrix::platform {

class ProviderContainer;

// A provider read before it could be made (e.g. one that only start-up creates).
struct ProviderStateError : std::logic_error {
    using std::logic_error::logic_error;
};

class ProviderBase {
  public:
    explicit ProviderBase(QString name) : name_(std::move(name)) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const QString& name() const { return name_; }

  private:
    QString name_;
};

// A named, lazily created service. Providers are long-lived objects (usually namespace-level
// constants); the container identifies them by address.
template <typename T>
class Provider final : public ProviderBase {
  public:
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer&)>;

    Provider(QString name, Factory factory) : ProviderBase(std::move(name)), factory_(std::move(factory)) {}

    // A provider whose value only start-up makes; reading it without an override fails with
    // "<typeName> is created by bootstrap() and must be overridden".
    static Factory bootstrapOnly(QString typeName) {
        return [typeName](ProviderContainer&) -> std::shared_ptr<T> {
            throw ProviderStateError(
                (typeName + QStringLiteral(" is created by bootstrap() and must be overridden"))
                    .toStdString());
        };
    }

    const Factory& factory() const { return factory_; }

  private:
    Factory factory_;
};

// A provider family: one value per key, created on first read and disposed when the last holder
// lets go of it.
template <typename T, typename Key>
class ProviderFamily final : public ProviderBase {
  public:
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer&, const Key&)>;
    ProviderFamily(QString name, Factory factory)
        : ProviderBase(std::move(name)), factory_(std::move(factory)) {}
    const Factory& factory() const { return factory_; }

  private:
    Factory factory_;
};

// Holds the created values. Overrides are fixed at construction; values are destroyed in reverse
// order of creation when the container goes.
class ProviderContainer {
  public:
    struct Override {
        const ProviderBase* provider;
        std::shared_ptr<void> value;
    };

    template <typename T>
    static Override overrideWith(const Provider<T>& provider, std::shared_ptr<T> value) {
        return Override{&provider, std::move(value)};
    }

    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    template <typename T>
    std::shared_ptr<T> read(const Provider<T>& provider) {
        if (auto existing = find(&provider)) {
            return std::static_pointer_cast<T>(existing);
        }
        beginCreate(&provider);
        std::shared_ptr<T> value;
        try {
            value = provider.factory()(*this);
        } catch (...) {
            endCreate(&provider);
            throw;
        }
        endCreate(&provider);
        remember(&provider, value);
        return value;
    }

    template <typename T, typename Key>
    std::shared_ptr<T> read(const ProviderFamily<T, Key>& family, const Key& key) {
        auto members = familyMembers<T, Key>(&family);
        if (auto it = members->find(key); it != members->end()) {
            if (auto alive = it->second.lock()) {
                return alive;
            }
        }
        std::shared_ptr<T> inner = family.factory()(*this, key);
        std::weak_ptr<std::map<Key, std::weak_ptr<T>>> registry = members;
        // The handle given out disposes the value and forgets the key when the last holder lets go.
        std::shared_ptr<T> handle(inner.get(), [inner, registry, key](T*) mutable {
            inner.reset();
            if (auto map = registry.lock()) {
                if (auto it = map->find(key); it != map->end() && it->second.expired()) {
                    map->erase(it);
                }
            }
        });
        (*members)[key] = handle;
        return handle;
    }

    // How many family members are alive (for checks of disposal).
    template <typename T, typename Key>
    int liveCount(const ProviderFamily<T, Key>& family) {
        int count = 0;
        for (const auto& [key, weak] : *familyMembers<T, Key>(&family)) {
            count += weak.expired() ? 0 : 1;
        }
        return count;
    }

    bool isOverridden(const ProviderBase& provider) const;
    // The names of the overridden providers, in the order given.
    QStringList overrideNames() const;

  private:
    std::shared_ptr<void> find(const ProviderBase* provider) const;
    void remember(const ProviderBase* provider, std::shared_ptr<void> value);
    void beginCreate(const ProviderBase* provider);
    void endCreate(const ProviderBase* provider);

    template <typename T, typename Key>
    std::shared_ptr<std::map<Key, std::weak_ptr<T>>> familyMembers(const ProviderBase* family) {
        using Members = std::map<Key, std::weak_ptr<T>>;
        auto& slot = families_[family];
        if (!slot) {
            auto members = std::make_shared<Members>();
            slot = members;
            return members;
        }
        return std::static_pointer_cast<Members>(slot);
    }

    std::vector<const ProviderBase*> overridden_;
    std::vector<std::pair<const ProviderBase*, std::shared_ptr<void>>> created_;  // creation order
    std::vector<const ProviderBase*> creating_;
    std::map<const ProviderBase*, std::shared_ptr<void>> families_;
};

}  // namespace tobrix::platform
