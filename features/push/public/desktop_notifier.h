#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "data/src/realtime/realtime_coordinator.h"

namespace tobrix::api {
class TobrixApi;
}
namespace tobrix::data {
class QueryClient;
}
namespace tobrix::l10n {
class L10nController;
class Translator;
}  // namespace tobrix::l10n

namespace tobrix::push {

class LocalNotifier;

struct NoticeTexts {
    QString body;
    QString title;
    friend bool operator==(const NoticeTexts&, const NoticeTexts&) = default;
};

// Bidirectional controls removed, every run of white space one space, trimmed.
QString cleanNoticeText(const QString& text);
// The title names who commented and on what; the body is the comment's first 140 code points.
NoticeTexts newCommentText(const l10n::Translator& translator, const QString& body,
                           const std::optional<QString>& groupName, const std::optional<QString>& subject,
                           const QString& who);
// The title names who shared an expense (and the group); the body is the description and amount.
NoticeTexts newEntryText(const l10n::Translator& translator, qint64 amountCents, const QString& currency,
                         const QString& description, const std::optional<QString>& groupName,
                         const QString& who);

// Raises a local notice when another person creates an expense that concerns the user or comments
// on one of the user's entries; the notice's payload is the route of the entry's screen.
class DesktopNotifier final : public data::RealtimeListener {
  public:
    struct Inputs {
        bool enabled = true;
        // Signed in, not impersonating, and notifications switched on.
        std::function<bool()> allowed;
        LocalNotifier* notifier = nullptr;
        data::QueryClient* queries = nullptr;
        api::TobrixApi* api = nullptr;
        // The current translator; fails while the localisation is not initialised.
        std::function<std::shared_ptr<const l10n::Translator>()> translator;
    };

    explicit DesktopNotifier(Inputs inputs);
    ~DesktopNotifier() override;

    void onMessage(const api::RealtimeMessage& message, bool isOwn) override;
    int nextId() const { return nextId_; }

  private:
    QCoro::Task<> raise(api::RealtimeMessage message);
    QCoro::Task<std::optional<NoticeTexts>> expenseText(api::RealtimeMessage message);
    QCoro::Task<std::optional<NoticeTexts>> commentText(api::RealtimeMessage message);

    Inputs inputs_;
    int nextId_ = 0;
    bool permissionAsked_ = false;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::push
