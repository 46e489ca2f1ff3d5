/*
 * Maps a comment entity to its path segment and to its text form through two independent switches,
 * so a new enumerator needs a case in both. The segments cannot be derived from the names:
 * walletTx gives "wallet-transactions".
 */
#include "api/src/dto/comment_entity.h"

namespace tobrix::api {

QString pathSegment(CommentEntity entity) {
    switch (entity) {
        case CommentEntity::expense:
            return QStringLiteral("expenses");
        case CommentEntity::settlement:
            return QStringLiteral("settlements");
        case CommentEntity::walletTx:
            return QStringLiteral("wallet-transactions");
    }
    return {};
}

QString toString(CommentEntity entity) {
    switch (entity) {
        case CommentEntity::expense:
            return QStringLiteral("CommentEntity.expense");
        case CommentEntity::settlement:
            return QStringLiteral("CommentEntity.settlement");
        case CommentEntity::walletTx:
            return QStringLiteral("CommentEntity.walletTx");
    }
    return {};
}

}  // namespace tobrix::api
