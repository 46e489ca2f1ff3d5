/*
 * Cuts a locale tag at its first separator and offers the language part as it stands, lower-cased,
 * or compared without regard to case.
 */
#include "core/src/text/locale_tag.h"

namespace tobrix::core {

// The result is a view into the caller's text and must not outlive it.
QStringView languageSubtag(QStringView localeTag) {
    for (qsizetype i = 0; i < localeTag.size(); ++i) {
        if (localeTag[i] == u'-' || localeTag[i] == u'_') {
            return localeTag.left(i);
        }
    }
    return localeTag;
}

QString languageOf(QStringView localeTag) {
    return languageSubtag(localeTag).toString().toLower();
}

bool hasLanguage(QStringView localeTag, QLatin1StringView language) {
    return languageSubtag(localeTag).compare(language, Qt::CaseInsensitive) == 0;
}

}  // namespace tobrix::core
