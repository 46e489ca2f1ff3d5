/*
 * Reconciles the application's language with the one the system reports. start() first runs
 * adoptFromOs(), which weighs the system's tag against the saved choice and the last code recorded
 * in the preferences, and then subscribes to the controller so that later changes flow back
 * through the bridge. lastSeen_ links both directions: it is set before a switch, so the
 * controller's signal for that same code is not echoed to the system.
 */
#include "app/src/os_locale_sync.h"

#include <QRegularExpression>

#include "core/src/util/async.h"
#include "l10n/src/locale/l10n_controller.h"
#include "l10n/src/locale/locale_prefs.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::app {

// Both separators count, so "de_AT" and "de-AT" give "de". "ku-Latn" stays "ku", because the
// script check looks for "arab" in the later parts.
std::optional<QString> languageCodeOf(const std::optional<QString>& tag) {
    if (!tag || tag->trimmed().isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = tag->trimmed().split(separators);
    const QString code = parts.first().toLower();
    if (code == QLatin1String("ku")) {
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts[i].compare(QLatin1String("arab"), Qt::CaseInsensitive) == 0) {
                return QStringLiteral("ckb");
            }
        }
    }
    return code;
}

std::optional<QString> osLocaleToAdopt(const QStringList& supported, const std::optional<QString>& written,
                                       const std::optional<QString>& os,
                                       const std::optional<QString>& saved) {
    const std::optional<QString> code = languageCodeOf(os);
    if (!code || !supported.contains(*code) || code == saved) {
        return std::nullopt;
    }
    if (!saved) {
        return code;
    }
    // With saved "en" and written "en", a system tag "de-DE" gives "de" and is adopted. With saved
    // "en" and written "de", the system's "de" is nothing new and the saved choice stays.
    if (written && code != languageCodeOf(written)) {
        return code;
    }
    return std::nullopt;
}

OsLocaleSync::OsLocaleSync(std::shared_ptr<OsLocaleBridge> bridge, l10n::L10nController& controller,
                           l10n::LocalePrefs& localePrefs, platform::PreferencesStore& preferences,
                           QObject* parent)
    : QObject(parent),
      bridge_(std::move(bridge)),
      controller_(controller),
      localePrefs_(localePrefs),
      preferences_(preferences),
      lastSeen_(controller.code()) {}

OsLocaleSync::~OsLocaleSync() = default;

QStringList OsLocaleSync::supportedCodes() const {
    if (!controller_.snapshot()) {
        return kBuiltInLanguages;
    }
    QStringList codes;
    for (const l10n::LocaleMeta& meta : controller_.snapshot()->locales) {
        codes.append(meta.code);
    }
    return codes;
}

QCoro::Task<> OsLocaleSync::adoptFromOs() {
    const std::optional<QString> os = bridge_->current();
    std::optional<QString> saved;
    try {
        auto read = localePrefs_.readLocale();
        saved = co_await std::move(read);
    } catch (...) {
        // An unreadable choice is treated as none, so a supported system language is then adopted.
        saved.reset();
    }
    const std::optional<QString> written = preferences_.getString(kOsLocaleWrittenKey);
    const std::optional<QString> code = osLocaleToAdopt(supportedCodes(), written, os, saved);
    if (!code) {
        co_return;
    }
    try {
        auto remember = preferences_.setString(kOsLocaleWrittenKey, *code);
        co_await std::move(remember);
    } catch (...) {
        // The next start asks again.
    }
    // Before the switch, so that the switch is not handed back to the system.
    lastSeen_ = *code;
    auto switching = controller_.setLocale(*code);
    co_await std::move(switching);
}

// Calling it again repeats the adoption, but started_ keeps a second connection from being made.
QCoro::Task<> OsLocaleSync::start() {
    auto adopting = adoptFromOs();
    co_await std::move(adopting);
    if (!started_) {
        started_ = true;
        // Taken afresh, since the controller may have moved on while the adoption was awaited.
        lastSeen_ = controller_.code();
        followController();
    }
}

void OsLocaleSync::followController() {
    connect(&controller_, &l10n::L10nController::changed, this, [this] {
        const QString code = controller_.code();
        // Signals that leave the code as it was, or that stem from an adoption, write nothing.
        if (code == lastSeen_) {
            return;
        }
        lastSeen_ = code;
        bridge_->set(code);
        core::spawn(preferences_.setString(kOsLocaleWrittenKey, code), QStringLiteral("OsLocaleSync"));
    });
}

}  // namespace tobrix::app
