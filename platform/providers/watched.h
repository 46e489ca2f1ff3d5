#pragma once

#include <QObject>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tobrix::platform {

// The signal behind a watched value.
class ChangeNotifier : public QObject {
    Q_OBJECT
  signals:
    void changed();
};

// A value that listeners watch through a Qt signal. Setting an equal value notifies nobody.
template <typename T>
class Watched {
  public:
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
        emit notifier_->changed();
    }

    // Calls onChange(value) after every change, while context lives.
    QMetaObject::Connection listen(QObject* context, std::function<void(const T&)> onChange) const {
        return QObject::connect(notifier_.get(), &ChangeNotifier::changed, context,
                                [this, onChange = std::move(onChange)] { onChange(value_); });
    }

    // Calls onChange(selected) only when selector(value) differs from what it gave last time.
    template <typename Selector, typename R = std::decay_t<std::invoke_result_t<Selector, const T&>>>
    QMetaObject::Connection select(QObject* context, Selector selector,
                                   std::function<void(const R&)> onChange) const {
        auto last = std::make_shared<R>(selector(value_));
        return QObject::connect(notifier_.get(), &ChangeNotifier::changed, context,
                                [this, last, selector = std::move(selector), onChange = std::move(onChange)] {
                                    R next = selector(value_);
                                    if (next == *last) {
                                        return;
                                    }
                                    *last = next;
                                    onChange(*last);
                                });
    }

    ChangeNotifier* notifier() const { return notifier_.get(); }

  private:
    T value_;
    std::unique_ptr<ChangeNotifier> notifier_ = std::make_unique<ChangeNotifier>();
};

}  // namespace tobrix::platform
