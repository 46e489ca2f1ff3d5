#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "api/src/tobrix_api.h"
#include "core/src/util/uuid.h"
#include "server/tests/api_person.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using server::testsupport::ApiPerson;
using server::testsupport::failureOf;
using test::runTask;

namespace {

void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(10000))
        << program.toStdString() << " is missing (scripts/setup installs it)";
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// A recording as the app makes it: speech (espeak-ng) encoded as AAC in an MPEG-4 file.
class Recordings {
  public:
    QByteArray spoken(const QString& words) {
        const QString wav = dir_.filePath(QStringLiteral("take.wav"));
        // A little slower than espeak-ng's default, nearer to how people dictate.
        run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                          QStringLiteral("160"), QStringLiteral("-w"), wav, words});
        return encoded({QStringLiteral("-i"), wav});
    }
    QByteArray silence(int seconds) {
        return encoded({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("anullsrc=r=44100:cl=mono"), QStringLiteral("-t"),
                        QString::number(seconds)});
    }

  private:
    QByteArray encoded(const QStringList& input) {
        const QString m4a = dir_.filePath(QStringLiteral("voice.m4a"));
        run(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error")} + input +
                QStringList{QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                            QStringLiteral("44100"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                            QStringLiteral("-b:a"), QStringLiteral("64k"), m4a});
        QFile file(m4a);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QTemporaryDir dir_;
};

class AssistantVoice : public ::testing::Test {
  protected:
    void SetUp() override {
        process.start();
        ana = std::make_unique<ApiPerson>(process, "Ana", "ana@example.org");
        bo = std::make_unique<ApiPerson>(process, "Bo", "bo@example.org");
        ana->befriend(*bo);
        trip = ana->group("Trip", "EUR", {bo.get()});
        runTask(ana->api->assistantConsent(true));
    }

    QCoro::Task<api::AssistantResult> send(const QByteArray& audio,
                                           const QString& requestId = core::uuidV4()) {
        return ana->api->assistantVoice(
            api::UploadFile{audio, std::nullopt, QStringLiteral("voice.m4a"), QStringLiteral("audio/m4a")},
            api::AssistantVoiceMeta({.requestId = requestId,
                                     .tz = QString(),
                                     .durationMs = 2000,
                                     .mimeType = QStringLiteral("audio/m4a"),
                                     .scope = std::nullopt}));
    }

    test::ServerProcess process;
    std::unique_ptr<ApiPerson> ana;
    std::unique_ptr<ApiPerson> bo;
    QString trip;
    Recordings recordings;
};

TEST_F(AssistantVoice, SpokenMessagesBecomeDrafts) {
    struct Case {
        QString said;
        QString kind;
        qint64 amount;
        QString currency;
        QString category;
        bool inTrip;
    };
    for (const auto& c :
         std::vector<Case>{{"twelve dollars taxi with bo", "expense", 1200, "USD", "transport", false},
                           {"thirty euro pizza in trip yesterday", "expense", 3000, "EUR", "food", true},
                           {"bo paid me back twenty euros", "settlement", 2000, "EUR", "general", false}}) {
        SCOPED_TRACE(c.said.toStdString());
        const auto result = runTask(send(recordings.spoken(c.said)));
        EXPECT_EQ(result.transcript().toStdString(), c.said.toStdString());
        ASSERT_EQ(result.pending().size(), 1);
        const auto& draft = result.pending().front();
        EXPECT_EQ(draft.kind(), c.kind);
        EXPECT_EQ(draft.amountCents(), c.amount);
        EXPECT_EQ(draft.currency(), c.currency);
        EXPECT_EQ(draft.category(), c.category);
        if (c.kind == "settlement") {
            EXPECT_EQ(draft.counterpartyId(), bo->id);
            EXPECT_EQ(draft.settleDirection(), "they_paid_me");
        } else {
            EXPECT_EQ(draft.targetId(), c.inTrip ? trip : bo->id);
        }
    }
}

TEST_F(AssistantVoice, ARepeatedTakeGetsTheFirstAnswer) {
    const QByteArray audio = recordings.spoken("save ten euros coffee with bo");
    const QString id = core::uuidV4();
    const auto first = runTask(send(audio, id));
    const auto again = runTask(send(audio, id));
    ASSERT_EQ(first.saved().size(), 1);
    ASSERT_EQ(again.saved().size(), 1);
    EXPECT_EQ(again.saved().front().id(), first.saved().front().id());
    EXPECT_EQ(ana->netWith(*bo, "EUR"), 500);
}

TEST_F(AssistantVoice, RefusesWhatIsNotATake) {
    struct Case {
        const char* name;
        QByteArray audio;
        QString meta;  // empty: a proper one
        qint64 status;
        QString code;
    };
    const std::vector<Case> cases{
        {"not_audio", QByteArray(5000, 'x'), {}, 400, "invalidAudio"},
        {"too_long", recordings.silence(40), {}, 400, "invalidAudio"},
        {"over_the_limit", QByteArray(2000001, '\0'), {}, 413, "tooLarge"},
        {"meta_not_json", recordings.silence(1), "{", 400, "invalid"},
        {"meta_without_request_id", recordings.silence(1), R"({"tz":"","durationMs":1000,"scope":null})", 400,
         "invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api::MultipartBody form;
        form.files.append(
            {QStringLiteral("audio"), api::UploadFile{c.audio, std::nullopt, QStringLiteral("voice.m4a"),
                                                      QStringLiteral("audio/m4a")}});
        const QString meta =
            c.meta.isEmpty()
                ? QStringLiteral(
                      R"({"requestId":"%1","tz":"","durationMs":1000,"mimeType":"audio/m4a","scope":null})")
                      .arg(core::uuidV4())
                : c.meta;
        form.fields.append({QStringLiteral("meta"), meta});
        api::RequestOptions options;
        options.body = std::move(form);
        const auto failure = failureOf(ana->client->request(
            QStringLiteral("POST"), QStringLiteral("/assistant/interpret"), std::move(options)));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status, c.status);
        EXPECT_EQ(failure->code, c.code);
    }
}

}  // namespace
