#pragma once

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "l10n/src/catalog/catalog_sources.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::l10n {

class CatalogRepository;
class LocalePrefs;
class ToolkitLocalizations;
class Translator;

// The stored code when it is offered; else the first OS tag whose language is offered ("ku" with an
// "arab" part counts as "ckb"); else "en".
QString resolveInitialLocale(const QList<LocaleMeta>& offered, const QStringList& osLocaleTags,
                             const std::optional<QString>& storedCode);

// Owns the language of the application: chooses it at start, switches it on request, stores the
// user's choice and applies newer catalogs from the service. Every change replaces the Translator
// and the toolkit localisations and emits changed(). UI thread only.
class L10nController : public QObject {
    Q_OBJECT

  public:
    L10nController(std::shared_ptr<LocalePrefs> prefs, std::unique_ptr<CatalogRepository> repository,
                   QObject* parent = nullptr);
    ~L10nController() override;

    // The cached catalogs (no network) and the stored choice, else the OS languages (BCP 47 tags
    // in the system's order), else English. Must complete before the interface is built.
    QCoro::Task<> init(QStringList osLocaleTags);
    // True when the code is offered and the application switched to it; the choice is stored
    // after the switch, and a failed store is ignored.
    QCoro::Task<bool> setLocale(QString code);
    // Applies newer catalogs from the service when there are any; never fails.
    QCoro::Task<> refresh();

    const QString& code() const { return code_; }
    // Before init() these fail with std::logic_error("L10nController.init was not awaited").
    std::shared_ptr<const Translator> translator() const;
    Strings strings() const;
    std::shared_ptr<const ToolkitLocalizations> toolkitLocalizations() const;

    bool isRtl() const;
    Qt::LayoutDirection textDirection() const { return isRtl() ? Qt::RightToLeft : Qt::LeftToRight; }
    QLocale locale() const { return QLocale(code_); }
    QList<QLocale> supportedLocales() const;
    // The languages the user may choose: the snapshot's, or the four shipped ones before init().
    QList<LocaleMeta> offeredLocales() const;
    const std::optional<CatalogSnapshot>& snapshot() const { return snapshot_; }

  Q_SIGNALS:
    void changed();

  private:
    void apply(CatalogSnapshot snapshot);

    std::shared_ptr<LocalePrefs> prefs_;
    std::unique_ptr<CatalogRepository> repository_;
    std::optional<CatalogSnapshot> snapshot_;
    QString code_ = QStringLiteral("en");
    std::shared_ptr<const Translator> translator_;
    std::shared_ptr<const ToolkitLocalizations> toolkit_;
};

}  // namespace tobrix::l10n
