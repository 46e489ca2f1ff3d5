#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

namespace tobrix::core {

// Number and currency conventions of one interface language. In prefix, suffix and
// negativePrefix the character "¤" stands for the currency symbol.
struct NumberLocale {
    QString decimal;
    QString group;
    QString prefix;
    QString suffix;
    QString negativePrefix;
    QString minus;
    QHash<QString, QString> symbols;  // upper-case code -> symbol shown in this language

    // The German, Arabic or Central Kurdish conventions, else the default ones.
    static const NumberLocale& of(QStringView localeTag);

    static const NumberLocale& german();
    static const NumberLocale& arabic();
    static const NumberLocale& centralKurdish();
    static const NumberLocale& standard();

    // The symbol of the upper-cased code, else the upper-cased code itself.
    QString symbolOf(const QString& code) const;
};

}  // namespace tobrix::core
