#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace tobrix::core {

// Percent-encodes one path segment: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) becomes
// upper-case %XX of its UTF-8 bytes, so "/" inside an id can never open a new segment.
QString encodePathSegment(const QString& segment);

// Form-encodes one query key or value: A-Z a-z 0-9 - . _ ~ stay, a space becomes "+",
// every other UTF-8 byte becomes upper-case %XX.
QString encodeQueryComponent(const QString& component);

using QueryPairs = QList<QPair<QString, QString>>;

// "k1=v1&k2=v2" in the caller's order; empty for no pairs.
QString encodeQuery(const QueryPairs& pairs);

}  // namespace tobrix::core
