#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tobrix::ui {

class AppButton;

// The unsaved drafts of new-entry sheets, in memory only, one per key. The store does not know the
// draft types: each form stores its own value type and reads back only values of that type.
class FormDraftStore : public QObject {
    Q_OBJECT

  public:
    explicit FormDraftStore(QObject* parent = nullptr) : QObject(parent) {}

    // The draft under `key` when it is a T; none otherwise. Never changes anything.
    template <typename T>
    std::optional<T> peek(const QString& key) const {
        const auto it = drafts_.find(key);
        if (it == drafts_.end()) {
            return std::nullopt;
        }
        if (const T* value = std::any_cast<T>(&it->second)) {
            return *value;
        }
        return std::nullopt;
    }

    // Replaces whatever is stored under the key; always notifies.
    template <typename T>
    void save(const QString& key, T draft) {
        drafts_[key] = std::any(std::move(draft));
        Q_EMIT changed();
    }

    // Notifies only when something was removed.
    void clear(const QString& key);
    bool contains(const QString& key) const { return drafts_.count(key) > 0; }

  Q_SIGNALS:
    void changed();

  private:
    std::map<QString, std::any> drafts_;
};

// Carries the current draft store to everything below its host.
class FormDraftScope : public QObject {
    Q_OBJECT

  public:
    FormDraftScope(std::shared_ptr<FormDraftStore> store, QObject* host);
    void setStore(std::shared_ptr<FormDraftStore> store);
    const std::shared_ptr<FormDraftStore>& store() const { return store_; }

    // The store of the nearest scope above `place`, or nullptr.
    static std::shared_ptr<FormDraftStore> of(const QObject* place);

  Q_SIGNALS:
    // A different store, or a change inside the current one.
    void changed();

  private:
    std::shared_ptr<FormDraftStore> store_;
    QMetaObject::Connection connection_;
};

// The offer to take up a found draft: "continue" over the full width, "start over" below it.
class ContinueDraftOffer : public QWidget {
    Q_OBJECT

  public:
    ContinueDraftOffer(std::function<void()> onContinue, std::function<void()> onStartOver,
                       QWidget* parent = nullptr);
    AppButton* continueButton() const { return continue_; }
    AppButton* startOverButton() const { return startOver_; }

  private:
    AppButton* continue_;
    AppButton* startOver_;
};

// The offer of the draft kept under `key` in `store`: "continue" runs `restore` first; either answer
// forgets the kept draft and takes the offer away.
ContinueDraftOffer* offerKeptDraft(std::shared_ptr<FormDraftStore> store, const QString& key,
                                   std::function<void()> restore, QWidget* parent);

}  // namespace tobrix::ui
