#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/providers/provider.h"

namespace tobrix::platform {

// The shared text could not be handed on.
struct ShareError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Hands a text to the user's other applications.
class ShareService {
  public:
    virtual ~ShareService() = default;
    // Completes when the user is done; a failure to hand it on throws ShareError.
    virtual QCoro::Task<> shareText(QString text) = 0;
};

// How the app tells the user that a shared text is on the clipboard. `sendByMail` is set when the
// text holds a link: it starts an e-mail with the text in the desktop's mail handler and answers
// whether one opened.
using SendByMail = std::function<bool()>;
using ShareNotice = std::function<void(SendByMail sendByMail)>;

// A desktop has no share sheet: the text goes to the clipboard, where every application can take
// it, and the user is told so; a text with a link can go out as an e-mail from there.
class SystemShareService final : public ShareService {
  public:
    using SetClipboard = std::function<void(const QString& text)>;
    using OpenUrl = std::function<bool(const QUrl& url)>;

    // By default the application's clipboard and QDesktopServices.
    explicit SystemShareService(ShareNotice notice = {}, SetClipboard clipboard = {}, OpenUrl openUrl = {});

    QCoro::Task<> shareText(QString text) override;

    // A "mailto:" address whose body is the text, when the text holds a web link; else none.
    static std::optional<QUrl> mailFor(const QString& text);

  private:
    ShareNotice notice_;
    SetClipboard clipboard_;
    OpenUrl openUrl_;
};

// Set by the app once it can show notices; empty, sharing says nothing.
inline const Provider<ShareNotice> shareNoticeProvider(QStringLiteral("shareNoticeProvider"),
                                                       [](ProviderContainer&) {
                                                           return std::make_shared<ShareNotice>();
                                                       });

inline const Provider<ShareService> shareServiceProvider(
    QStringLiteral("shareServiceProvider"), [](ProviderContainer& container) {
        // Read when a text is shared: the app sets the notice after the providers exist.
        std::shared_ptr<ShareNotice> notice = container.read(shareNoticeProvider);
        return std::make_shared<SystemShareService>([notice](SendByMail sendByMail) {
            if (*notice) {
                (*notice)(std::move(sendByMail));
            }
        });
    });

}  // namespace tobrix::platform
