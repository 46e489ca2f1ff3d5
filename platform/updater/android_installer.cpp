/*
 * Installs an APK by calling the host over the updater channel and turning its answers into
 * outcomes. A caller awaits readiness(), which either clears the way or asks the host to open the
 * install settings, and then install(). A true answer there is not the final result: that arrives
 * later as an "installStatus" call, which the handler set in the constructor parses and passes to
 * the lateOutcomes() subscribers. Channel errors are turned into issues or failure texts.
 */
#include "platform/updater/android_installer.h"

#include "core/src/util/json.h"
#include "platform/channel/method_channel.h"

namespace tobrix::updater {
namespace {

const QString kNotImplemented = QStringLiteral("notImplemented");

// A value of another type counts as false, so an unexpected answer is handled like a refusal.
bool isTrue(const platform::ChannelValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    return flag && *flag;
}

QString pathArgument(const QString& path) {
    core::Json map = core::Json::object();
    // The JSON library escapes the path, so a quote or backslash in it cannot break the object's
    // text.
    map["path"] = path.toStdString();
    return QString::fromStdString(map.dump());
}

}  // namespace

std::optional<InstallOutcome> androidStatusOutcome(qint64 status, const std::optional<QString>& message) {
    if (status == 0) {
        return std::nullopt;
    }
    if (status == 3) {
        return InstallOutcome(InstallFailed{UpdateIssue::cancelled, QString()});
    }
    // Status 4 with the message "x" gives "status 4: x"; without a message the text ends after the
    // colon and space.
    return InstallOutcome(
        InstallFailed{UpdateIssue::install, QStringLiteral("status ") + QString::number(status) +
                                                QStringLiteral(": ") + message.value_or(QString())});
}

AndroidApkInstaller::AndroidApkInstaller(platform::HostChannels& channels) : channels_(channels) {
    // The handler captures this, which is why the destructor must replace it before late_ goes
    // away.
    channels_.setIncomingHandler(
        kUpdaterChannel, [this](const QString& method, const platform::ChannelValue& argument) {
            if (method != QStringLiteral("installStatus")) {
                return platform::ChannelValue{};
            }
            const QString* text = std::get_if<QString>(&argument);
            const auto parsed = text ? core::parseJson(text->toUtf8()) : std::nullopt;
            if (!parsed || !parsed->is_object()) {
                return platform::ChannelValue{};
            }
            const core::Json& map = *parsed;
            // Stays in place when the report has no integer status. Being neither 0 nor 3, it ends
            // as an install failure rather than passing for success.
            qint64 status = -99;
            // The map is const, and operator[] on a const object requires the key to exist, so
            // contains() must come first.
            if (map.contains("status") && map["status"].is_number_integer()) {
                status = map["status"].get<qint64>();
            }
            std::optional<QString> message;
            if (map.contains("message") && map["message"].is_string()) {
                message = QString::fromStdString(map["message"].get<std::string>());
            }
            if (const auto outcome = androidStatusOutcome(status, message)) {
                late_.notify(*outcome);
            }
            return platform::ChannelValue{};
        });
}

AndroidApkInstaller::~AndroidApkInstaller() {
    // The channel outlives the installer: later calls are answered and dropped.
    channels_.setIncomingHandler(kUpdaterChannel, [](const QString&, const platform::ChannelValue&) {
        return platform::ChannelValue{};
    });
}

platform::Subscription AndroidApkInstaller::lateOutcomes(
    QObject* context, std::function<void(const InstallOutcome&)> onOutcome) {
    return late_.subscribe(context, std::move(onOutcome));
}

QCoro::Task<std::optional<UpdateIssue>> AndroidApkInstaller::readiness() {
    std::optional<UpdateIssue> issue;
    try {
        auto asking = channels_.invoke(kUpdaterChannel, QStringLiteral("canInstall"), {});
        const platform::ChannelValue allowed = co_await std::move(asking);
        if (isTrue(allowed)) {
            co_return std::nullopt;
        }
        auto opening = channels_.invoke(kUpdaterChannel, QStringLiteral("openInstallSettings"), {});
        co_await std::move(opening);
        issue = UpdateIssue::needsPermission;
    } catch (const platform::ChannelError& error) {
        // A host without the method cannot install at all, so asking for the permission would not
        // help; other errors are treated as a permission still to be given.
        issue = error.code() == kNotImplemented ? UpdateIssue::install : UpdateIssue::needsPermission;
    }
    co_return issue;
}

QCoro::Task<InstallOutcome> AndroidApkInstaller::install(QString file, QString version) {
    Q_UNUSED(version);
    QString failure;
    try {
        auto installing = channels_.invoke(kUpdaterChannel, QStringLiteral("installApk"), pathArgument(file));
        const platform::ChannelValue started = co_await std::move(installing);
        if (isTrue(started)) {
            co_return InstallOutcome(InstallHandedOver{false});
        }
        failure = QStringLiteral("installApk: false");
    } catch (const platform::ChannelError& error) {
        failure = error.code() == kNotImplemented ? QString::fromUtf8(error.what())
                                                  : error.code() + QStringLiteral(": ") + error.message();
    }
    co_return InstallOutcome(InstallFailed{UpdateIssue::install, failure});
}

}  // namespace tobrix::updater
