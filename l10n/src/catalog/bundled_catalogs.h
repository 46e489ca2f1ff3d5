#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <utility>
#include <vector>

#include "l10n/src/catalog/message_catalog.h"

namespace tobrix::l10n {

// The catalogs shipped with the application (Qt resources ":/l10n/messages/<code>.json").
class BundledCatalogs {
  public:
    // Reads en, de, ar and ckb in that order. A missing or malformed file throws
    // std::runtime_error: the application cannot start without its texts.
    static QMap<QString, MessageCatalog> load();

    // Decodes texts by code; right-to-left texts get their leading mark (rtlSafe). Malformed JSON
    // throws std::runtime_error.
    static QMap<QString, MessageCatalog> fromJsonTexts(
        const std::vector<std::pair<QString, QByteArray>>& texts);

    // The resource path of a shipped catalog; codes come from the fixed list, never from the service.
    static QString resourcePath(const QString& code);
};

}  // namespace tobrix::l10n
