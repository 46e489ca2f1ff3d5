/*
 * Works out a region code from the desktop's UI languages. One function filters the system's list
 * and keeps its order; the other matches the first tag against a pattern, then swaps a withdrawn
 * code for its successor.
 */
#include "platform/desktop/system_locale.h"

#include <QLocale>
#include <QRegularExpression>

namespace tobrix::platform {

QStringList osPreferredLocales() {
    QStringList tags;
    for (const QString& tag : QLocale::system().uiLanguages()) {
        if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX")) {
            continue;
        }
        tags.append(tag);
    }
    return tags;
}

std::optional<QString> regionOf(const QStringList& tags) {
    if (tags.isEmpty()) {
        return std::nullopt;
    }
    // language, then an optional four-letter script, then the region: two letters or three digits.
    static const QRegularExpression region(
        QStringLiteral("^[A-Za-z]{2,8}(?:[-_][A-Za-z]{4})?[-_]([A-Za-z]{2}|[0-9]{3})(?:\\z|[-_.@])"));
    // "zh-Hans-CN" takes "Hans" as the script and captures "CN". "ku-Arab" fails: "Ar" is followed
    // by a letter, not by a separator or the end.
    const QRegularExpressionMatch match = region.match(tags.first().trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString code = match.captured(1).toUpper();
    static const QHash<QString, QString> withdrawn = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    // A code missing from the table is its own default.
    return withdrawn.value(code, code);
}

}  // namespace tobrix::platform
