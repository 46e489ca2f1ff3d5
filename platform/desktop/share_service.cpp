/*
 * Shares a text by putting it on the clipboard and then telling the user, with an offer to mail it
 * when it holds a link. The clipboard and the URL opener can be replaced through the constructor.
 */
#include "platform/desktop/share_service.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>

namespace tobrix::platform {

SystemShareService::SystemShareService(ShareNotice notice, SetClipboard clipboard, OpenUrl openUrl)
    : notice_(std::move(notice)), clipboard_(std::move(clipboard)), openUrl_(std::move(openUrl)) {
    if (!clipboard_) {
        clipboard_ = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    }
    if (!openUrl_) {
        openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
}

std::optional<QUrl> SystemShareService::mailFor(const QString& text) {
    static const QRegularExpression link(QStringLiteral("https?://\\S+"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!link.match(text).hasMatch()) {
        return std::nullopt;
    }
    // Everything but the unreserved characters is escaped, so the text cannot add fields.
    return QUrl::fromEncoded(QByteArrayLiteral("mailto:?body=") + QUrl::toPercentEncoding(text));
}

QCoro::Task<> SystemShareService::shareText(QString text) {
    // The copy comes first, so the text is already there when the notice says so.
    clipboard_(text);
    if (notice_) {
        SendByMail sendByMail;
        if (const std::optional<QUrl> mail = mailFor(text)) {
            // The opener and address are copied, so the offer still works after this call has
            // ended.
            sendByMail = [open = openUrl_, url = *mail] { return open(url); };
        }
        notice_(std::move(sendByMail));
    }
    co_return;
}

}  // namespace tobrix::platform
