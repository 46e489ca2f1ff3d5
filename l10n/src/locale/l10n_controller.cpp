/*
 * Chooses the application's language and holds the texts that go with it. init(), setLocale() and
 * refresh() each settle code_ first and then give a catalog snapshot to apply(), which rebuilds
 * the translator and the toolkit localisations and emits changed(). Until the first apply() there
 * is no snapshot: setLocale() answers false, translator() and toolkitLocalizations() throw, and
 * isRtl() and offeredLocales() fall back to built-in answers.
 */
#include "l10n/src/locale/l10n_controller.h"

#include <QRegularExpression>
#include <stdexcept>

#include "l10n/src/catalog/catalog_repository.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/locale/locale_prefs.h"
#include "l10n/src/toolkit/toolkit_localizations.h"

namespace tobrix::l10n {
namespace {

[[noreturn]] void notInitialised() {
    throw std::logic_error("L10nController.init was not awaited");
}

// The language an OS tag asks for: its first part, lower-cased, with Kurdish in Arabic script
// ("ku-Arab-IQ") taken as Central Kurdish.
QString languageOfOsTag(const QString& tag) {
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = tag.split(separators);
    QString language = parts.value(0).toLower();
    if (language == u"ku") {
        // The script may stand at any later place in the tag. "ku-TR" has none and stays "ku",
        // which then counts only if that very code is offered.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts[i].toLower() == u"arab") {
                return QStringLiteral("ckb");
            }
        }
    }
    return language;
}

bool offers(const QList<LocaleMeta>& offered, const QString& code) {
    for (const LocaleMeta& meta : offered) {
        if (meta.code == code) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A stored code must equal an offered one exactly, while an OS tag is first cut down to its
// language. With "en" and "de" offered and nothing stored, the tags "fr-FR", "de-AT" give "de".
QString resolveInitialLocale(const QList<LocaleMeta>& offered, const QStringList& osLocaleTags,
                             const std::optional<QString>& storedCode) {
    if (storedCode && offers(offered, *storedCode)) {
        return *storedCode;
    }
    for (const QString& tag : osLocaleTags) {
        const QString language = languageOfOsTag(tag);
        if (offers(offered, language)) {
            return language;
        }
    }
    return QStringLiteral("en");
}

L10nController::L10nController(std::shared_ptr<LocalePrefs> prefs,
                               std::unique_ptr<CatalogRepository> repository, QObject* parent)
    : QObject(parent), prefs_(std::move(prefs)), repository_(std::move(repository)) {}

L10nController::~L10nController() = default;

QCoro::Task<> L10nController::init(QStringList osLocaleTags) {
    auto loading = repository_->loadCached();
    CatalogSnapshot snapshot = co_await std::move(loading);
    std::optional<QString> stored;
    try {
        auto reading = prefs_->readLocale();
        stored = co_await std::move(reading);
    } catch (...) {
        stored.reset();  // an unreadable choice counts as none
    }
    // The choice needs the snapshot's list of languages, so it comes before the snapshot is moved
    // away.
    code_ = resolveInitialLocale(snapshot.locales, osLocaleTags, stored);
    apply(std::move(snapshot));
}

QCoro::Task<bool> L10nController::setLocale(QString code) {
    if (!snapshot_ || !snapshot_->offers(code)) {
        co_return false;
    }
    // Set before apply(), which reads code_ to pick the catalogs; the other way round it would
    // rebuild the old language.
    code_ = code;
    // apply() takes its argument by value, so a copy of the held snapshot is moved back into
    // snapshot_.
    apply(*snapshot_);
    try {
        auto writing = prefs_->writeLocale(std::move(code));
        co_await std::move(writing);
    } catch (...) {
        // The switch stands; the next start may pick another language.
    }
    co_return true;
}

QCoro::Task<> L10nController::refresh() {
    auto refreshing = repository_->refresh();
    std::optional<CatalogSnapshot> fresh = co_await std::move(refreshing);
    if (!fresh) {
        co_return;
    }
    // Tested against the fresh snapshot, not the held one: apply() looks code_ up in the new
    // catalogs, where the current language may no longer be offered.
    if (!fresh->offers(code_)) {
        code_ = QStringLiteral("en");  // the stored choice stays for a later start
    }
    apply(std::move(*fresh));
}

void L10nController::apply(CatalogSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    const LocaleMeta meta = snapshot_->metaOf(code_);
    std::optional<MessageCatalog> fallback;
    // Other languages get the English catalog as fallback; English itself has nothing to fall back
    // to.
    if (code_ != u"en") {
        fallback = snapshot_->catalogOf(QStringLiteral("en"));
    }
    translator_ = std::make_shared<const Translator>(snapshot_->catalogOf(code_), fallback, meta.rtl, code_);
    // Built from the new translator, so it has to follow it. The signal comes last, so that a slot
    // reading either object gets the new one.
    toolkit_ = toolkitLocalizationsFor(code_, translator_, *snapshot_);
    Q_EMIT changed();
}

std::shared_ptr<const Translator> L10nController::translator() const {
    if (!translator_) {
        notInitialised();
    }
    // A caller that keeps this pointer keeps the old language after a switch; it has to ask again
    // on changed().
    return translator_;
}

Strings L10nController::strings() const {
    return Strings(translator());
}

std::shared_ptr<const ToolkitLocalizations> L10nController::toolkitLocalizations() const {
    if (!toolkit_) {
        notInitialised();
    }
    return toolkit_;
}

bool L10nController::isRtl() const {
    // Without a translator the right-to-left codes are recognised by name; later the translator
    // answers with the flag apply() took from the language's metadata.
    if (!translator_) {
        return code_ == u"ar" || code_ == u"ckb";
    }
    return translator_->rtl();
}

QList<LocaleMeta> L10nController::offeredLocales() const {
    if (snapshot_) {
        return snapshot_->locales;
    }
    return QList<LocaleMeta>(assetLocales().begin(), assetLocales().end());
}

QList<QLocale> L10nController::supportedLocales() const {
    QList<QLocale> locales;
    for (const LocaleMeta& meta : offeredLocales()) {
        locales.append(QLocale(meta.code));
    }
    return locales;
}

}  // namespace tobrix::l10n
