#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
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

// A Linux desktop has no share sheet: the text is saved where the user picks (a text file, in the
// documents folder by default) and its folder is opened, from where it can go anywhere.
class SystemShareService final : public ShareService {
  public:
    // Where to save: none when the user cancels.
    using AskSavePath = std::function<QCoro::Task<std::optional<QString>>(QString suggestedPath)>;
    using OpenFolder = std::function<void(const QUrl& folder)>;

    // By default a save dialog over the active window and QDesktopServices.
    explicit SystemShareService(AskSavePath askSavePath = {}, OpenFolder openFolder = {});

    QCoro::Task<> shareText(QString text) override;

    // "Tobrix Wallet.txt" in the documents folder.
    static QString suggestedPath();

  private:
    AskSavePath askSavePath_;
    OpenFolder openFolder_;
};

inline const Provider<ShareService> shareServiceProvider(QStringLiteral("shareServiceProvider"),
                                                         [](ProviderContainer&) {
                                                             return std::make_shared<SystemShareService>();
                                                         });

}  // namespace tobrix::platform
