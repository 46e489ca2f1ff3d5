#pragma once

#include <QObject>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/providers/subscription.h"

namespace tobrix::platform {

// A value that listeners watch. Setting an equal value notifies nobody. Observed through
// Subscription handles bound to a context object, on that object's thread.
template <typename T>
class Watched {
  public:
    using Callback = std::function<void(const T&)>;

    explicit Watched(T initial = T()) : value_(std::move(initial)) {}
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    const T& value() const { return value_; }

    void set(T next) {
        if constexpr (std::equality_comparable<T>) {
            if (next == value_) {
                return;
            }
        }
        value_ = std::move(next);
        listeners_.notify(value_);
    }

    // The current value at once, then every change.
    [[nodiscard]] Subscription value(QObject* context, Callback onValue) const {
        Listeners<T>::deliverOnce(context, onValue, value_);
        return listeners_.subscribe(context, std::move(onValue));
    }

    // Every change, not the current value.
    [[nodiscard]] Subscription changes(QObject* context, Callback onChange) const {
        return listeners_.subscribe(context, std::move(onChange));
    }

    // selector(value) after every change that changes it, not the current one.
    template <typename Selector, typename R = std::decay_t<std::invoke_result_t<Selector, const T&>>>
    [[nodiscard]] Subscription selectChanges(QObject* context, Selector selector,
                                             std::function<void(const R&)> onChange) const {
        auto last = std::make_shared<R>(selector(value_));
        return listeners_.subscribe(
            context, [last, selector = std::move(selector), onChange = std::move(onChange)](const T& value) {
                R next = selector(value);
                if (next == *last) {
                    return;
                }
                *last = std::move(next);
                onChange(*last);
            });
    }

    int subscriberCount() const { return listeners_.size(); }

  private:
    T value_;
    Listeners<T> listeners_;
};

}  // namespace tobrix::platform
