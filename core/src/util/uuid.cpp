/*
 * Takes the UUID from Qt and strips the braces it adds.
 */
#include "core/src/util/uuid.h"

#include <QUuid>

namespace tobrix::core {

QString uuidV4() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

}  // namespace tobrix::core
