/*
 * Turns the shipped JSON files into message catalogs. load() reads the raw bytes of each asset
 * locale from the Qt resources and passes them to fromJsonTexts, which parses them and prepares
 * right-to-left texts. Any failure throws and names the locale code, so a caller never receives a
 * partial set.
 */
#include "l10n/src/catalog/bundled_catalogs.h"

#include <QFile>
#include <stdexcept>

#include "core/src/util/json.h"
#include "l10n/src/catalog/locale_meta.h"
#include "l10n/src/engine/bidi.h"

namespace tobrix::l10n {

QString BundledCatalogs::resourcePath(const QString& code) {
    return QStringLiteral(":/l10n/messages/") + code + QStringLiteral(".json");
}

QMap<QString, MessageCatalog> BundledCatalogs::load() {
    std::vector<std::pair<QString, QByteArray>> texts;
    for (const LocaleMeta& meta : assetLocales()) {
        QFile file(resourcePath(meta.code));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("Shipped catalog missing: " + meta.code.toStdString());
        }
        texts.emplace_back(meta.code, file.readAll());
    }
    return fromJsonTexts(texts);
}

QMap<QString, MessageCatalog> BundledCatalogs::fromJsonTexts(
    const std::vector<std::pair<QString, QByteArray>>& texts) {
    QMap<QString, MessageCatalog> catalogs;
    for (const auto& [code, text] : texts) {
        const std::optional<core::Json> json = core::parseJson(text);
        if (!json) {
            throw std::runtime_error("Shipped catalog is not JSON: " + code.toStdString());
        }
        MessageCatalog catalog = MessageCatalog::fromJson(*json);
        // A code without bundled metadata is still decoded, but its texts are left unmarked.
        const std::optional<LocaleMeta> bundled = bundledLocaleMeta(code);
        if (bundled && bundled->rtl) {
            catalog = catalog.mapValues(rtlSafe);
        }
        // If a code occurs twice, the later text replaces the earlier one.
        catalogs.insert(code, catalog);
    }
    return catalogs;
}

}  // namespace tobrix::l10n
