#pragma once

#include <QString>
#include <array>

namespace tobrix::api {

// The kind of entry a comment thread belongs to, in index order.
enum class CommentEntity { expense, settlement, walletTx };

inline constexpr std::array<CommentEntity, 3> kCommentEntities = {
    CommentEntity::expense, CommentEntity::settlement, CommentEntity::walletTx};

// The path segment that begins the entry's paths: "expenses", "settlements", "wallet-transactions".
QString pathSegment(CommentEntity entity);

// "CommentEntity." followed by the value's name.
QString toString(CommentEntity entity);

}  // namespace tobrix::api
