#include <gtest/gtest.h>

#include "api/src/tobrix_api.h"
#include "api/tests/client_fixture.h"
#include "testing/server_process.h"

using namespace tobrix;
using test::runTask;

namespace {

// The facade against the real stand-in server: what the client sends is what the service reads.
TEST(FacadeServer, AccountSettingsCatalogsAndUploadsRoundTrip) {
    test::ServerProcess process;
    process.start();
    api::MemoryTokenStore store;
    api::ApiClient client(api::ApiConfig{process.origin()}, store);
    api::TobrixApi facade(client);

    const auto session = runTask(facade.registerAccount(
        api::RegisterInput({.name = "Lena", .email = "lena@example.org", .password = "correct horse", .locale = "de"})));
    EXPECT_EQ(session.user().email(), "lena@example.org");
    runTask(store.setTokens(session.accessToken(), session.refreshToken()));

    auto user = runTask(facade.me());
    EXPECT_TRUE(user.onboardedKnown());
    EXPECT_FALSE(user.onboardedAt());

    runTask(facade.updatePreferences(api::onboardedOnly()));
    runTask(facade.updateProfileName("Lena A"));
    // A POST without a body goes out with a zero length, so the service does not wait for one.
    runTask(facade.cancelAccountDeletion());
    user = runTask(facade.me());
    EXPECT_TRUE(user.onboardedAt());
    EXPECT_EQ(user.name(), QStringLiteral("Lena A"));

    // A wrong password is the service's own error, passed through unchanged.
    const auto refused = test::failureOf(facade.login("lena@example.org", "wrong password"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->code, "invalidCredentials");

    // The catalog answers 304 to its own version, which the facade gives as null.
    const core::Json catalog = runTask(facade.messages(std::nullopt));
    ASSERT_TRUE(catalog.is_object());
    const QString version = QString::fromStdString(catalog.at("version").get<std::string>());
    EXPECT_TRUE(runTask(facade.messages(version)).is_null());
    EXPECT_TRUE(runTask(facade.messagesManifest()).is_object());

    const api::UploadFile image{QByteArray("\xFF\xD8\xFF\xE0 not really a photo"), std::nullopt,
                                QStringLiteral("bon.jpg"), QStringLiteral("image/jpeg")};
    const auto uploaded = runTask(facade.uploadReceipt(image));
    EXPECT_FALSE(uploaded.fileKey().isEmpty());
    EXPECT_EQ(uploaded.fileName(), "bon.jpg");
    const auto thumb = runTask(facade.uploadReceipt(image, true));
    EXPECT_NE(thumb.fileKey(), uploaded.fileKey());

    // An invitation preview goes without signing in.
    const auto invite = runTask(facade.createInvite(api::InviteCreate({.locale = "de"})));
    EXPECT_EQ(runTask(facade.invitePreview(invite.token())).status(), "valid");

    runTask(facade.logout(store.refreshToken()));
}

}  // namespace
