#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace tobrix::platform {

// The one handle of an observation: it ends the subscription when destroyed (or reset), so no
// owner writes an unsubscribe of its own. Move-only; an empty handle ends nothing.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    explicit Subscription(QMetaObject::Connection connection)
        : end_([connection] { QObject::disconnect(connection); }) {}
    ~Subscription() { reset(); }

    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Ends the subscription now; later calls do nothing.
    void reset() {
        if (auto end = std::exchange(end_, nullptr)) {
            end();
        }
    }
    bool isActive() const { return static_cast<bool>(end_); }

  private:
    std::function<void()> end_;
};

// The subscribers of one kind of change, as an observable keeps them. Each subscriber is bound
// to a context object: it is called on that object's thread (at once when that is the notifying
// thread, queued otherwise) and only while the object and its subscription live.
template <typename... Args>
class Listeners {
  public:
    using Callback = std::function<void(const Args&...)>;

    Listeners() = default;
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    [[nodiscard]] Subscription subscribe(QObject* context, Callback callback) const {
        auto entry = std::make_shared<Entry>(Entry{QPointer<QObject>(context), std::move(callback)});
        std::lock_guard lock(state_->mutex);
        const quint64 id = ++state_->nextId;
        state_->entries.emplace(id, std::move(entry));
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) {
                std::shared_ptr<Entry> removed;  // released outside the lock
                std::lock_guard lock(state->mutex);
                if (auto it = state->entries.find(id); it != state->entries.end()) {
                    removed = std::move(it->second);
                    state->entries.erase(it);
                }
            }
        });
    }

    // Calls every subscriber with the arguments. One that ends its own or another subscription
    // meanwhile is respected: an ended subscriber is not called.
    void notify(const Args&... args) const {
        std::vector<std::weak_ptr<Entry>> targets;
        {
            std::lock_guard lock(state_->mutex);
            for (auto it = state_->entries.begin(); it != state_->entries.end();) {
                if (it->second->context.isNull()) {
                    it = state_->entries.erase(it);
                    continue;
                }
                targets.push_back(it->second);
                ++it;
            }
        }
        for (const auto& target : targets) {
            deliver(target, args...);
        }
    }

    // Calls one callback for context as a subscriber would be called: for an observable's first
    // value, delivered in the same way as the changes after it.
    static void deliverOnce(QObject* context, const Callback& callback, const Args&... args) {
        auto entry = std::make_shared<Entry>(Entry{QPointer<QObject>(context), callback});
        deliver(std::weak_ptr<Entry>(entry), args..., entry);
    }

    int size() const {
        std::lock_guard lock(state_->mutex);
        int count = 0;
        for (const auto& [id, entry] : state_->entries) {
            count += entry->context.isNull() ? 0 : 1;
        }
        return count;
    }

  private:
    struct Entry {
        QPointer<QObject> context;
        Callback callback;
    };
    struct State {
        mutable std::mutex mutex;
        quint64 nextId = 0;
        std::map<quint64, std::shared_ptr<Entry>> entries;
    };

    // `keep` holds an entry that nothing else owns (deliverOnce) until the call is made.
    static void deliver(const std::weak_ptr<Entry>& weak, const Args&... args,
                        std::shared_ptr<Entry> keep = nullptr) {
        const auto entry = weak.lock();
        if (!entry) {
            return;
        }
        QObject* context = entry->context.data();
        if (context == nullptr) {
            return;
        }
        if (context->thread() == QThread::currentThread()) {
            entry->callback(args...);
            return;
        }
        QMetaObject::invokeMethod(
            context,
            [weak = keep ? std::weak_ptr<Entry>() : weak, keep, values = std::make_tuple(Args(args)...)] {
                const auto target = keep ? keep : weak.lock();
                if (target && !target->context.isNull()) {
                    std::apply(target->callback, values);
                }
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tobrix::platform
