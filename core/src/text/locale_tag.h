#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

namespace tobrix::core {

// The language part of a locale tag: everything before the first "-" or "_" ("de-AT", "de_at" -> "de"),
// case kept.
QStringView languageSubtag(QStringView localeTag);

// The language part, lower-cased ("DE_at" -> "de").
QString languageOf(QStringView localeTag);

// Whether the language part is `language` in any case; allocates nothing, for per-number callers.
bool hasLanguage(QStringView localeTag, QLatin1StringView language);

}  // namespace tobrix::core
