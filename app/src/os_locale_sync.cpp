#include "app/src/os_locale_sync.h"

#include <QRegularExpression>

namespace tobrix::app {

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
    if (written && code != languageCodeOf(written)) {
        return code;
    }
    return std::nullopt;
}

}  // namespace tobrix::app
