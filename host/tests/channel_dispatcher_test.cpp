#include <gtest/gtest.h>

#include "host/src/channel_dispatcher.h"
#include "testing/run_task.h"

using namespace tobrix;

namespace {

// Echoes the argument back, so the test sees what crossed the boundary.
class EchoBackend final : public host::ChannelBackend {
  public:
    QCoro::Task<platform::ChannelValue> handle(QString, QString, platform::ChannelValue argument) override {
        co_return argument;
    }
};

}  // namespace

TEST(ChannelDispatcherTest, LinuxBackendAnswersNotImplementedOnEveryKnownChannel) {
    host::ChannelDispatcher dispatcher(std::make_unique<host::LinuxChannelBackend>());
    for (const QString& channel :
         {platform::kA11yChannel, platform::kHeicChannel, platform::kBackupChannel}) {
        try {
            test::runTask(dispatcher.invoke(channel, QStringLiteral("anything"), {}));
            ADD_FAILURE() << "expected a refusal on " << channel.toStdString();
        } catch (const platform::ChannelError& e) {
            EXPECT_EQ(e.code(), "notImplemented");
        }
    }
}

TEST(ChannelDispatcherTest, UnknownChannelIsRefusedAndValuesAreCopied) {
    host::ChannelDispatcher dispatcher(std::make_unique<EchoBackend>());
    EXPECT_THROW(test::runTask(dispatcher.invoke(QStringLiteral("other/channel"), QStringLiteral("m"), {})),
                 platform::ChannelError);

    QStringList paths{QStringLiteral("/a/tobrix.sqlite")};
    const auto answer =
        test::runTask(dispatcher.invoke(platform::kBackupChannel, QStringLiteral("exclude"), paths));
    paths.clear();
    EXPECT_EQ(std::get<QStringList>(answer), QStringList{QStringLiteral("/a/tobrix.sqlite")});
}
