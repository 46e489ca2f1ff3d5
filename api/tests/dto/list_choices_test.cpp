/*
 * Checks that the lists of comment entities, admin sorts and admin filters give the expected path
 * segments, wire strings and text forms. Expected values are matched by position, so reordering
 * one of these lists fails just like renaming a value.
 */
#include <gtest/gtest.h>

#include "api/src/dto/admin_choices.h"
#include "api/src/dto/comment_entity.h"
#include "api/tests/dto/record_test_support.h"

namespace tobrix::api {
namespace {

TEST(ListChoicesTest, CommentEntitiesGiveTheirPathSegments) {
    const QStringList segments = {"expenses", "settlements", "wallet-transactions"};
    const QStringList texts = {"CommentEntity.expense", "CommentEntity.settlement", "CommentEntity.walletTx"};
    // Index i reads both expected lists as well, so an entry added to kCommentEntities needs a
    // partner in segments and in texts.
    for (size_t i = 0; i < kCommentEntities.size(); ++i) {
        EXPECT_EQ(pathSegment(kCommentEntities[i]), segments[qsizetype(i)]);
        EXPECT_EQ(toString(kCommentEntities[i]), texts[qsizetype(i)]);
    }
}

TEST(ListChoicesTest, AdminSortAndFilterWireStringsEqualTheirNames) {
    const QStringList sorts = {"name", "created", "lastLogin"};
    for (size_t i = 0; i < kAdminSorts.size(); ++i) {
        EXPECT_EQ(wireString(kAdminSorts[i]), sorts[qsizetype(i)]);
        EXPECT_EQ(toString(kAdminSorts[i]), "AdminSort." + sorts[qsizetype(i)]);
    }
    const QStringList filters = {"google", "password", "deleting", "active"};
    for (size_t i = 0; i < kAdminFilters.size(); ++i) {
        EXPECT_EQ(wireString(kAdminFilters[i]), filters[qsizetype(i)]);
        EXPECT_EQ(toString(kAdminFilters[i]), "AdminFilter." + filters[qsizetype(i)]);
    }
}

}  // namespace
}  // namespace tobrix::api
