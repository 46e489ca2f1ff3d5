// Start of the program to its first painted dashboard over a warm cache of 11,500 expenses (a group
// of 10,000 and three of 500), three wallets and 500 receipts, and its resident memory once it has
// settled.
//
// Prepares once: the real stand-in server on loopback with that account, and an app folder that a
// first run left behind signed in, after it showed the dashboard, every group and every page of
// the receipts. Then starts the program afresh in a process of its own for each run: the real
// start-up (app::AppRun over a QMainWindow, as the host does) against the same server, timed to
// the window's first frame, to the moment the dashboard holds its cached summary, to the first paint
// event the dashboard screen gets and to the end of the splash; then 5 s idle and
// the process's resident (VmRSS) and peak (VmHWM) memory. Then a tour: every destination, the group
// of 10,000 expenses with 1,500 of its rows loaded by "more", back to the dashboard; 5 s idle and the
// memory again (goal: resident <= 120 MiB, peak <= 200 MiB). Then the long tour a session makes:
// every group (the one of 10,000 with up to 1,500 rows loaded), every wallet and every friend, each
// destination again, back to the dashboard; 5 s idle and the memory (goal: resident <= 150 MiB).
//
// The anchor, in the same run: a Qt hello-world (a QMainWindow with a label) started the same way,
// timed to its first paint, with its resident memory after the same idle.
//
// usage: tobrix_startup_benchmark [runs] [--hold]   (default 5 runs; --hold keeps the server and the
//        folder until Enter, and prints the command of one measured start, for a profiler)

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/root/root_view.h"
#include "app/src/root/splash_gate.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "core/src/util/async.h"
#include "core/src/util/json.h"
#include "core/src/util/uuid.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/people/public/group_view.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipts_screen.h"
#include "platform/router/router.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/widgets/row_list.h"
#include "ui/src/widgets/small_components.h"

using namespace tobrix;

namespace {

constexpr int kGroups = 4;
// The sizes add up to kExpenses (10,000 + 3 × 500 = 11,500), which is kept by hand and printed in
// the report, so change both together.
constexpr int kGroupSizes[kGroups] = {10000, 500, 500, 500};
// Shares its index with kGroupSizes. The first name is also how openLargeGroup() finds the group
// of 10,000, so it must stay unique.
constexpr const char* kGroupNames[kGroups] = {"Lisbon trip", "Flat", "Climbing club", "Family"};
constexpr int kExpenses = 11500;
constexpr int kWallets = 3;
constexpr int kTransactionsPerWallet = 60;
constexpr int kReceipts = 500;
// Receipts whose index divides by this get a photo: 500 / 5 = 100 of them.
constexpr int kReceiptPhotoEvery = 5;
// The hello-world and the program idle equally long before their memory is read, which keeps the
// figures comparable.
constexpr int kSettleMs = 5000;
// fillServer() registers this account and warmUp() types it into the sign-in screen, so both have
// to use the same constants.
const QString kEmail = QStringLiteral("startup@example.org");
const QString kPassword = QStringLiteral("correct horse battery");

using Millis = std::chrono::milliseconds;

// Milliseconds since the kernel started this process (10 ms steps), from /proc/self/stat.
double msSinceExec() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Field 22 (starttime) counts from the field after the command's closing parenthesis.
    std::size_t at = line.rfind(')');
    // Will hold the start time in clock ticks since boot.
    long long start = 0;
    // The scan starts behind field 2, the command. Searching for the last parenthesis matters
    // because the command itself may contain spaces and parentheses. Each space then opens the
    // next field, the first one field 3.
    int field = 2;
    for (std::size_t i = at + 1; i < line.size() && field < 22; ++i) {
        if (line[i] == ' ') {
            ++field;
            if (field == 22) {
                start = std::atoll(line.c_str() + i + 1);
            }
        }
    }
    timespec now{};
    // The kernel counts the start time from boot with suspended time included, so the clock
    // compared with it has to do the same.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    // With 100 ticks a second, a start at tick 12,345 is 123,450 ms after boot; at 123,600 ms the
    // process is 150 ms old.
    return nowMs - static_cast<double>(start) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of the calling thread so far, in milliseconds.
double threadCpuMs() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) * 1000.0 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon keeps a field from matching a longer name that begins the same way.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            // stod skips the blanks before the number and stops at " kB"; 122,880 kB becomes 120.0
            // MiB.
            return std::stod(line.substr(prefix.size())) / 1024.0;
        }
    }
    // The value for a field that was not found, which no real size can take.
    return -1;
}

// Runs an event loop instead of sleeping, so timers, replies and paints go on during the wait, as
// they would in a program left alone.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every program of the benchmark keeps its files, settings and sockets in the benchmark's folder.
void isolate(const QString& base) {
    // Has to run before the QApplication exists, which picks its platform from the environment.
    // The processes started later inherit these variables and so share the same folders.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = base + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        // The runtime directory is expected to be accessible to its owner alone; the same is
        // applied to the other three.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, dir.toLocal8Bit());
    }
    // A platform that is already set wins, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// Called by the preparing process and by the measured ones, so that both resolve the same standard
// folders.
void nameApplication() {
    // As the host names it: the standard folders follow these names.
    QApplication::setApplicationName(QStringLiteral("Tobrix Wallet"));
    QApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QApplication::setOrganizationDomain(QStringLiteral("tobrix.com"));
}

// ---- the credentials between runs ----------------------------------------------------------------

QString keychainFile(const QString& folder) {
    return folder + QStringLiteral("/keychain.json");
}

// Writes the whole keychain as one JSON object, replacing what was there. Failing to open the file
// is an error, because later starts depend on these credentials.
void saveKeychain(const platform::MemorySecureStorage& keychain, const QString& folder) {
    QJsonObject items;
    for (auto it = keychain.items().cbegin(); it != keychain.items().cend(); ++it) {
        items.insert(it.key(), it.value());
    }
    QFile file(keychainFile(folder));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write the keychain file");
    }
    // Narrowed while the file is still empty, so the tokens are never written under wider
    // permissions.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(items).toJson());
}

// A file that is missing or unreadable gives an empty keychain instead of an error; the program
// then starts without credentials.
std::shared_ptr<platform::MemorySecureStorage> loadKeychain(const QString& folder) {
    auto keychain = std::make_shared<platform::MemorySecureStorage>();
    QFile file(keychainFile(folder));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject items = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = items.begin(); it != items.end(); ++it) {
            keychain->setItem(it.key(), it.value().toString());
        }
    }
    return keychain;
}

// ---- the server's data ---------------------------------------------------------------------------

QByteArray receiptPhoto(int width, int height) {
    // Draws twelve grey bars on a paper-coloured ground. Every third one is shorter: at a width of
    // 900 the bars are 337 or 562 pixels wide.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xf6, 0xf3, 0xea));
    QPainter painter(&image);
    for (int i = 0; i < 12; ++i) {
        painter.fillRect(
            QRect(width / 8, height / 10 + i * height / 16, width * (i % 3 ? 5 : 3) / 8, height / 60),
            QColor(0x70, 0x74, 0x7a));
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Runs the tasks made by `make(i)` for i in [0, count), at most `width` at a time.
template <typename Make>
void runMany(int count, int width, Make make) {
    // The counters and `make` are shared with the running tasks by reference, so this function
    // must not return before all of them have finished. Failures are therefore counted and thrown
    // only at the end.
    int started = 0;
    int finished = 0;
    int failed = 0;
    const auto one = [&](int i) -> QCoro::Task<> {
        try {
            co_await make(i);
        } catch (...) {
            // Swallowed here so that `finished` still grows; a task that let its exception out
            // would keep the loop below waiting forever.
            ++failed;
        }
        ++finished;
    };
    while (finished < count) {
        // `started - finished` is the number under way. With a width of 16, the 17th task starts
        // once one of the first 16 is done.
        while (started < count && started - finished < width) {
            core::spawn(one(started++));
        }
        // Replies are delivered while events are processed, so this is where tasks under way get
        // to finish.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (failed > 0) {
        throw std::runtime_error(std::to_string(failed) + " requests failed");
    }
}

QString isoAt(qint64 ms) {
    return api::isoMillis(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

// Everything but the id and the date follows from `i` and the members, so each run of the
// benchmark fills the server with the same amounts, categories and payers.
core::Json expenseBody(const QString& groupId, const std::vector<std::string>& members, int i, qint64 nowMs) {
    static const char* kItems[] = {"Dinner", "Groceries", "Taxi", "Hotel", "Museum", "Lunch", "Fuel", "Rent"};
    static const char* kCategories[] = {"food",          "groceries", "transport", "accommodation",
                                        "entertainment", "food",      "transport", "accommodation"};
    // Gives 1200 to 10,199 cents; for i = 1 it is 1237.
    const std::int64_t amount = 1200 + (i * 37) % 9000;
    core::Json body = core::Json::object();
    body["id"] = core::uuidV4().toStdString();
    body["groupId"] = groupId.toStdString();
    body["friendId"] = nullptr;
    body["description"] = kItems[i % 8];
    body["amountCents"] = amount;
    body["currency"] = "EUR";
    body["category"] = kCategories[i % 8];
    // The members take turns paying: among four, expense 5 is paid by member 1.
    body["paidById"] = members[static_cast<std::size_t>(i) % members.size()];
    body["splitMode"] = "exact";
    // Spread over the last year, the latest today.
    body["occurredAt"] = isoAt(nowMs - qint64(i) * 3 * 3600 * 1000).toStdString();
    core::Json splits = core::Json::array();
    // Exact splits have to add up to the amount, so the remainder goes out in single cents to the
    // first members: 1237 among four is 310 + 309 + 309 + 309.
    const auto n = static_cast<std::int64_t>(members.size());
    for (std::int64_t m = 0; m < n; ++m) {
        splits.push_back({{"userId", members[static_cast<std::size_t>(m)]},
                          {"inviteEmail", nullptr},
                          {"amountCents", amount / n + (m < amount % n ? 1 : 0)}});
    }
    body["splits"] = splits;
    return body;
}

api::UploadFile jpeg(const QByteArray& bytes) {
    return api::UploadFile{bytes, std::nullopt, QStringLiteral("receipt.jpg"), QStringLiteral("image/jpeg")};
}

// The fields of the photo are set together or not at all. Receipts lie 17 hours apart, so 500 of
// them cover about 353 days, and their amounts run from 350 to 12,349 cents.
api::ReceiptCreate receiptBody(int i, qint64 now, const std::optional<api::UploadedFile>& file,
                               const std::optional<api::UploadedFile>& thumb) {
    const char* merchants[] = {"Migros", "Mercado", "Pharmacy", "Bookshop", "Café Luna", "Bakery", "Taxi"};
    return api::ReceiptCreate({
        .id = core::uuidV4(),
        .merchant = QString::fromUtf8(merchants[i % 7]),
        .amountCents = 350 + (i * 53) % 12000,
        .currency = QStringLiteral("EUR"),
        .receiptDate = isoAt(now - qint64(i) * 17 * 3600 * 1000),
        .note = QString(),
        .fileKey = file ? std::optional(file->fileKey()) : std::nullopt,
        .fileMime = file ? std::optional(QStringLiteral("image/jpeg")) : std::nullopt,
        .fileName = file ? std::optional(file->fileName()) : std::nullopt,
        .thumbKey = thumb ? std::optional(thumb->fileKey()) : std::nullopt,
    });
}

// One receipt; one in five with a photo and its thumbnail.
QCoro::Task<> addReceipt(api::TobrixApi& api, int i, qint64 now, const QByteArray& photo,
                         const QByteArray& thumb) {
    // The references are used across suspensions, so the caller must keep the API and both
    // pictures alive until the task is done; fillServer() does, as runMany() returns only then.
    std::optional<api::UploadedFile> file;
    std::optional<api::UploadedFile> small;
    if (i % kReceiptPhotoEvery == 0) {
        auto uploading = api.uploadReceipt(jpeg(photo));
        file = co_await std::move(uploading);
        auto uploadingThumb = api.uploadReceipt(jpeg(thumb), true);
        small = co_await std::move(uploadingThumb);
    }
    // Comes after the uploads because the body needs the keys they returned.
    auto creating = api.createReceipt(receiptBody(i, now, file, small));
    co_await std::move(creating);
}

api::RequestOptions withBody(core::Json body) {
    api::RequestOptions options;
    options.body = std::move(body);
    return options;
}

// The account: groups of 10,000 and three times 500 expenses with three others each, and 500 receipts, one in
// five with a photo and its thumbnail.
void fillServer(const QString& origin) {
    // Talks to the server directly, without the program, and keeps its tokens in a store of its
    // own. The program signs in to the same account later, in warmUp().
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{origin}, tokens);
    api::TobrixApi api(client);
    const auto session =
        test::runTask(api.registerAccount(api::RegisterInput({.name = QStringLiteral("Sam"),
                                                              .email = kEmail,
                                                              .password = kPassword,
                                                              .locale = QStringLiteral("en")})));
    // Must come before the requests below, which are authorized with the stored access token.
    test::runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));
    // Taken once, so that all dates are counted back from the same moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    for (int g = 0; g < kGroups; ++g) {
        // The id is made here and sent along, so members and expenses can name the group without
        // reading it from the answer.
        const QString groupId = core::uuidV4();
        test::runTask(client.request(QStringLiteral("POST"), QStringLiteral("/groups"),
                                     withBody({{"id", groupId.toStdString()},
                                               {"name", kGroupNames[g]},
                                               {"type", g == 0 ? "trip" : "other"},
                                               {"currency", "EUR"}})));
        for (int m = 0; m < 3; ++m) {
            test::runTask(client.request(
                QStringLiteral("POST"), QStringLiteral("/groups/%1/members").arg(groupId),
                withBody({{"name", QStringLiteral("Member %1.%2").arg(g).arg(m).toStdString()}})));
        }
        // The members were added by name alone; their user ids, which payers and splits need, are
        // read back from the server.
        const core::Json group =
            test::runTask(client.request(QStringLiteral("GET"), QStringLiteral("/groups/") + groupId));
        std::vector<std::string> members;
        for (const auto& member : group.at("members")) {
            members.push_back(member.at("userId").get<std::string>());
        }
        // The captures by reference hold because runMany() returns only after every request has
        // finished.
        runMany(kGroupSizes[g], 16, [&](int i) {
            return client.request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                  withBody(expenseBody(groupId, members, i, now)));
        });
        std::printf("  group %d of %d: %d expenses\n", g + 1, kGroups, kGroupSizes[g]);
        // Filling takes a while; the flush shows progress at once even when the output goes to a
        // pipe.
        std::fflush(stdout);
    }

    const char* walletNames[] = {"Everyday", "Holidays", "Savings"};
    for (int w = 0; w < kWallets; ++w) {
        const QString walletId = core::uuidV4();
        test::runTask(client.request(QStringLiteral("POST"), QStringLiteral("/wallets"),
                                     withBody({{"id", walletId.toStdString()},
                                               {"name", walletNames[w]},
                                               {"kind", "personal"},
                                               {"currency", "EUR"}})));
        // Every fourth entry is income, so a wallet gets 15 incomes and 45 expenses, 26 hours
        // apart.
        runMany(kTransactionsPerWallet, 8, [&](int i) {
            return client.request(
                QStringLiteral("POST"), QStringLiteral("/wallets/%1/transactions").arg(walletId),
                withBody({{"id", core::uuidV4().toStdString()},
                          {"walletId", walletId.toStdString()},
                          {"direction", i % 4 ? "expense" : "income"},
                          {"amountCents", 500 + (i * 71) % 20000},
                          {"currency", "EUR"},
                          {"category", "general"},
                          {"occurredAt", isoAt(now - qint64(i) * 26 * 3600 * 1000).toStdString()}}));
        });
    }
    std::printf("  %d wallets\n", kWallets);
    std::fflush(stdout);

    // Encoded once and uploaded for each receipt with a photo: 100 photos and 100 thumbnails.
    const QByteArray photo = receiptPhoto(900, 1350);
    const QByteArray thumb = receiptPhoto(180, 270);
    runMany(kReceipts, 8, [&](int i) { return addReceipt(api, i, now, photo, thumb); });
    std::printf("  %d receipts\n", kReceipts);
    std::fflush(stdout);
}

// ---- the first run, which leaves the cache warm --------------------------------------------------

void warmUp(const QString& folder, const QString& origin) {
    // Uses the real screens, so the cache ends up as a user's first session would leave it: sign
    // in, pass the setup if it appears, then open the dashboard, each group and the receipts to
    // their last page. A step that does not show up in time throws, which ends the benchmark.
    auto keychain = std::make_shared<platform::MemorySecureStorage>();
    test::journey::SilentHost host;
    QMainWindow window;
    {
        // The run has a block of its own so that it is destroyed before the keychain is saved
        // below, with the tokens it ended on. Window, host and keychain are declared outside
        // because they must outlive it.
        app::AppRun run(window,
                        std::make_unique<test::journey::JourneyFactory>(host, origin, folder, keychain));
        run.start();
        if (!test::journey::waitForScreen(window, QStringLiteral("login"))) {
            throw std::runtime_error("the first run showed no sign-in");
        }
        QWidget* login = test::journey::shownScreen(window, QStringLiteral("login"));
        QTest::keyClicks(login->findChild<ui::AppTextField*>("login-email")->editor(), kEmail);
        auto* password = login->findChild<ui::AppTextField*>("login-password");
        QTest::keyClicks(password->editor(), kPassword);
        QTest::keyClick(password->editor(), Qt::Key_Return);
        const auto shown = [&](const char* name) {
            return test::journey::shownScreen(window, QString::fromLatin1(name)) != nullptr;
        };
        // Either screen may follow the sign-in, so both are awaited and the setup is dealt with
        // only if it is there.
        if (!test::waitUntil([&] { return shown("setup") || shown("dashboard"); },
                             std::chrono::seconds(30))) {
            throw std::runtime_error("the first run did not sign in");
        }
        if (shown("setup") && !test::journey::finishSetupLater(window)) {
            throw std::runtime_error("the first run did not get through the setup");
        }
        if (!test::journey::waitForScreen(window, QStringLiteral("dashboard"))) {
            throw std::runtime_error("the first run showed no dashboard");
        }
        // These references belong to the running program and are valid only inside this block.
        platform::ProviderContainer& container = run.bootstrap()->container();
        data::QueryClient& queries = *container.read(data::queryClientProvider);
        api::TobrixApi& api = *container.read(data::apiProvider);
        platform::Router& router = container.read(app::routerProvider)->router();
        auto* dashboard = window.findChild<dashboard::DashboardScreen*>();
        // If the dashboard was not found, the condition stays false and the wait ends in the same
        // error as a failed load.
        if (!test::waitUntil([&] { return dashboard && dashboard->query() && dashboard->query()->hasData; },
                             std::chrono::seconds(30))) {
            throw std::runtime_error("the dashboard did not load");
        }

        int expenses = 0;
        for (const api::GroupSummary& group : test::runTask(api.groups(), std::chrono::seconds(60))) {
            router.push(app::AppRoutes::group(group.id()));
            // The group's screen does the loading; this definition serves to look up its state in
            // the program's query client.
            const auto def = people::groupQuery(api, group.id());
            if (!test::waitUntil([&] { return queries.peek(def).hasData; }, std::chrono::seconds(60))) {
                throw std::runtime_error("a group did not load");
            }
            // Counts the activity entries loaded so far, which can be fewer than the group has on
            // the server.
            expenses += static_cast<int>(queries.peek(def).data->activity().size());
            router.go(QString::fromLatin1(app::AppRoutes::kDashboard));
        }

        router.go(QString::fromLatin1(app::AppRoutes::kReceipts));
        receipts::ReceiptsScreen* screen = nullptr;
        if (!test::waitUntil(
                [&] {
                    // Looked up again at each check, because the screen appears only once the
                    // navigation has taken effect. The pointer found last is used after the wait.
                    screen = window.findChild<receipts::ReceiptsScreen*>();
                    return screen && screen->feedController() && screen->feedController()->feed().hasData;
                },
                std::chrono::seconds(30))) {
            throw std::runtime_error("the receipts did not load");
        }
        // Fetches page after page until no cursor is left, so that all receipts have been loaded,
        // not just the first page.
        while (screen->feedController()->feed().nextCursor) {
            test::runTask(screen->feedController()->loadMore(), std::chrono::seconds(30));
        }
        const auto receiptCount = screen->feedController()->feed().items.size();
        idle(1500);  // thumbnails of the tiles in view
        router.go(QString::fromLatin1(app::AppRoutes::kDashboard));
        idle(2000);  // the cache's writes
        std::printf("  first run: %d expenses in %d groups, %lld receipts loaded\n", expenses, kGroups,
                    static_cast<long long>(receiptCount));
    }
    saveKeychain(*keychain, folder);
}

// ---- one measured start, in a process of its own --------------------------------------------------

// The window's first frame (the first paint event of anything in it, whatever it shows); the first
// paint event the dashboard screen, or anything on it, gets; the first one while the screen has its
// summary (from the cache or the server); and when the screen first holds its summary, painted or
// not: checked at every event after the screen exists, so it is seen at the next event after the
// state arrives.
class PaintWatch final : public QObject {
  public:
    // Keeps a reference to the clock, which must outlive the watch. Installed on the application,
    // it sees the events of every widget before they are delivered; times stay at -1 until their
    // moment comes.
    explicit PaintWatch(const QElapsedTimer& clock) : clock_(clock) {}

    bool painted() const { return mainMs_ >= 0; }
    bool paintedWithData() const { return dataMainMs_ >= 0; }
    // The "main" figures count from the clock started in measure(), the "exec" ones from the start
    // of the process, so they also hold the time before main().
    double mainMs() const { return mainMs_; }
    double execMs() const { return execMs_; }
    double dataMainMs() const { return dataMainMs_; }
    double dataExecMs() const { return dataExecMs_; }
    double windowMainMs() const { return windowMainMs_; }
    double windowExecMs() const { return windowExecMs_; }
    double dataReadyMs() const { return dataReadyMs_; }
    // The UI thread's CPU time (since the thread began) when the summary arrived.
    double dataReadyCpuMs() const { return dataReadyCpuMs_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (dataReadyMs_ < 0) {
            // The pointer turns null by itself if the screen is destroyed, and the search then
            // starts again with the next widget.
            if (screen_.isNull() && watched->isWidgetType()) {
                screen_ = qobject_cast<dashboard::DashboardScreen*>(watched);
            }
            // Checked ahead of the paint branches, so when one event brings both, the summary
            // counts as ready before it counts as painted.
            if (!screen_.isNull() && screen_->query() && screen_->query()->hasData) {
                dataReadyMs_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
                dataReadyCpuMs_ = threadCpuMs();
            }
        }
        if (event->type() == QEvent::Paint && windowMainMs_ < 0 && watched->isWidgetType()) {
            windowMainMs_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            windowExecMs_ = msSinceExec();
        }
        if (event->type() == QEvent::Paint && !paintedWithData() && watched->isWidgetType()) {
            // Paint events go to individual widgets, so the parents are climbed: a label inside
            // the dashboard counts as the dashboard.
            for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
                if (auto* screen = qobject_cast<dashboard::DashboardScreen*>(w)) {
                    // Read once for both pairs of figures. If the very first paint already has the
                    // summary, the plain and the data figures are equal.
                    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
                    const double sinceExec = msSinceExec();
                    if (!painted()) {
                        mainMs_ = now;
                        execMs_ = sinceExec;
                    }
                    if (screen->query() && screen->query()->hasData) {
                        dataMainMs_ = now;
                        dataExecMs_ = sinceExec;
                    }
                    break;
                }
            }
        }
        // The watch only looks on; true would keep the event from its widget.
        return false;
    }

  private:
    const QElapsedTimer& clock_;
    double mainMs_ = -1;
    double execMs_ = -1;
    double dataMainMs_ = -1;
    double dataExecMs_ = -1;
    double windowMainMs_ = -1;
    double windowExecMs_ = -1;
    double dataReadyMs_ = -1;
    double dataReadyCpuMs_ = -1;
    QPointer<dashboard::DashboardScreen> screen_;
};

// Opens the 10,000-expense group (the first one filled, whatever order the list gives) and loads
// up to 1,500 of its rows with "more"; gives the rows shown.
int openLargeGroup(QMainWindow& window, platform::Router& router, const QList<api::GroupSummary>& groups) {
    const auto large = std::find_if(groups.begin(), groups.end(), [](const api::GroupSummary& group) {
        return group.name() == QLatin1String(kGroupNames[0]);
    });
    if (large == groups.end()) {
        throw std::runtime_error("the large group is not listed");
    }
    router.go(app::AppRoutes::group(large->id()));
    ui::RowListView* list = nullptr;
    if (!test::waitUntil(
            [&] {
                // Looked up at each check because the navigation creates the list; being visible
                // is required as well as being there.
                list = window.findChild<ui::RowListView*>(QStringLiteral("group-activity-list"));
                return list != nullptr && list->isVisible();
            },
            std::chrono::seconds(60))) {
        throw std::runtime_error("the group's activity did not show");
    }
    // Stops at 1500 rows or when no visible "more" is left. Whole pages are added, so the count
    // can pass 1500: with pages of 200, for example, 1400 becomes 1600.
    while (list->rowModel()->rowCount() < 1500) {
        // Looked up afresh each round, so that no pointer to a row replaced by the last load is
        // used.
        auto* more = window.findChild<ui::LoadMoreRow*>(QStringLiteral("group-load-more"));
        if (more == nullptr || !more->isVisible()) {
            break;
        }
        // Taken before the click, so that the wait below can tell the new rows from the old.
        const int before = list->rowModel()->rowCount();
        QTest::mouseClick(more->link(), Qt::LeftButton);
        if (!test::waitUntil([&] { return list->rowModel()->rowCount() > before; },
                             std::chrono::seconds(30))) {
            throw std::runtime_error("\"more\" loaded nothing");
        }
    }
    return list->rowModel()->rowCount();
}

// Every destination, then one group's activity grown to 1,500 rows with "more", then the dashboard:
// what a session does before it settles.
void tour(QMainWindow& window, app::AppRun& run) {
    // Works on the running program's own router and API, so what it loads adds to the memory
    // measured afterwards.
    platform::ProviderContainer& container = run.bootstrap()->container();
    platform::Router& router = container.read(app::routerProvider)->router();
    for (const char* route : {app::AppRoutes::kFriends, app::AppRoutes::kWallet, app::AppRoutes::kReceipts,
                              app::AppRoutes::kSettings, app::AppRoutes::kDashboard}) {
        router.go(QString::fromLatin1(route));
        idle(1000);
    }
    api::TobrixApi& api = *container.read(data::apiProvider);
    const QList<api::GroupSummary> groups = test::runTask(api.groups(), std::chrono::seconds(60));
    if (groups.isEmpty()) {
        throw std::runtime_error("no group to tour");
    }
    const int rows = openLargeGroup(window, router, groups);
    // Goes to stderr because the parent reads the figures from the last line of stdout.
    std::fprintf(stderr, "tour: %d rows of the 10,000-expense group loaded\n", rows);
    router.go(QString::fromLatin1(app::AppRoutes::kDashboard));
    // The caller reads the memory right after this returns, so the settling belongs to the tour.
    idle(kSettleMs);
}

// What a longer session visits besides: every group, every wallet and every friend, each
// destination again; the 10,000-expense group with up to 1,500 of its rows loaded. Ends on the dashboard.
void longTour(QMainWindow& window, app::AppRun& run) {
    platform::ProviderContainer& container = run.bootstrap()->container();
    platform::Router& router = container.read(app::routerProvider)->router();
    api::TobrixApi& api = *container.read(data::apiProvider);
    data::QueryClient& queries = *container.read(data::queryClientProvider);
    // Gives each screen 600 ms of event loop to build itself and load before the next one replaces
    // it.
    const auto visit = [&](const QString& route) {
        router.go(route);
        idle(600);
    };
    const QList<api::GroupSummary> groups = test::runTask(api.groups(), std::chrono::seconds(60));
    for (const api::GroupSummary& group : groups) {
        router.go(app::AppRoutes::group(group.id()));
        const auto def = people::groupQuery(api, group.id());
        // The groups are awaited by their data, since a fixed pause might leave a large one before
        // it has loaded.
        if (!test::waitUntil([&] { return queries.peek(def).hasData; }, std::chrono::seconds(60))) {
            throw std::runtime_error("a group did not load");
        }
        idle(600);
    }
    for (const api::WalletSummary& wallet : test::runTask(api.wallets(), std::chrono::seconds(60))) {
        visit(app::AppRoutes::walletOf(wallet.id()));
    }
    const api::FriendsResponse friends = test::runTask(api.friends(), std::chrono::seconds(60));
    for (const auto& person : friends.friends()) {
        visit(app::AppRoutes::friendOf(person.id()));
    }
    for (const char* route :
         {app::AppRoutes::kFriends, app::AppRoutes::kWallet, app::AppRoutes::kReceipts,
          app::AppRoutes::kSettings, app::AppRoutes::kProfile, app::AppRoutes::kDashboard}) {
        visit(QString::fromLatin1(route));
    }
    const int rows = openLargeGroup(window, router, groups);
    std::fprintf(stderr, "long tour: %lld groups, %lld friends, %d rows of the 10,000-expense group\n",
                 static_cast<long long>(groups.size()), static_cast<long long>(friends.friends().size()),
                 rows);
    router.go(QString::fromLatin1(app::AppRoutes::kDashboard));
    idle(kSettleMs);
}

// The anchor: a hello-world window, started as the program is, to its first paint; its resident
// memory after the same idle.
class HelloWatch final : public QObject {
  public:
    // Stays negative until the first paint; hello() waits on it.
    double paintedMs = -1;
    explicit HelloWatch(const QElapsedTimer& clock) : clock_(clock) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The same test as for the window's first frame in PaintWatch, so that the ratio of the
        // two compares like with like.
        if (event->type() == QEvent::Paint && paintedMs < 0 && watched->isWidgetType()) {
            paintedMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        }
        return false;
    }

  private:
    const QElapsedTimer& clock_;
};

// Mirrors the beginning of measure(): the clock starts before the QApplication, so the cost of
// creating that is in both figures.
int hello(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    const double execAtMain = msSinceExec();
    QApplication application(argc, argv);
    HelloWatch watch(clock);
    application.installEventFilter(&watch);
    QMainWindow window;
    auto* label = new QLabel(QStringLiteral("Hello, world"));
    // The window takes ownership of the label, so nothing deletes it here.
    window.setCentralWidget(label);
    window.resize(1024, 768);
    window.show();
    if (!test::waitUntil([&] { return watch.paintedMs >= 0; }, std::chrono::seconds(30))) {
        return 1;
    }
    const double paintExec = msSinceExec();
    idle(kSettleMs);
    // One line of name=value pairs, which parse() splits in the parent. The names must match the
    // keys used in main().
    std::printf(
        "hello_exec_to_main_ms=%.0f hello_exec_to_paint_ms=%.0f hello_main_to_paint_ms=%.0f "
        "hello_rss_mib=%.1f\n",
        execAtMain, paintExec, watch.paintedMs, statusMiB("VmRSS"));
    std::fflush(stdout);
    return 0;
}

// Starts the program on the prepared folder, waits for the dashboard with its data and for the
// splash to end, then reads the memory after each of three idles: at rest, after the tour and
// after the long tour. main() has checked that the folder and the server's origin are among the
// arguments.
int measure(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    const double execAtMain = msSinceExec();
    // Subtracted later, so that the CPU figure for the arrival of the summary begins at main().
    const double cpuAtMain = threadCpuMs();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString origin = QString::fromLocal8Bit(argv[3]);
    QApplication application(argc, argv);
    nameApplication();
    PaintWatch watch(clock);
    // Installed before the program is created, so that no early paint is missed.
    application.installEventFilter(&watch);

    auto keychain = loadKeychain(folder);
    test::journey::SilentHost host;
    QMainWindow window;
    double splashGoneMs = -1;
    {
        // Uses the folder and the credentials the previous start left, so it can show the
        // dashboard from the cache without a sign-in.
        app::AppRun run(window,
                        std::make_unique<test::journey::JourneyFactory>(host, origin, folder, keychain));
        run.start();
        // A failed start ends the wait at once instead of after a minute. The state is asked again
        // behind the wait because that gives true for a failure as well.
        if (!test::waitUntil([&] { return watch.paintedWithData() || run.failed(); },
                             std::chrono::seconds(60)) ||
            run.failed()) {
            std::fprintf(stderr, "the dashboard was not painted\n");
            return 1;
        }
        // The result is not checked: if the splash is still up after ten seconds, the run goes on
        // and the figure holds the moment the wait ended.
        test::waitUntil(
            [&] {
                auto* root = qobject_cast<app::RootView*>(window.centralWidget());
                return root && root->splashGate().gone();
            },
            std::chrono::seconds(10));
        splashGoneMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        // Read before the idle, which would add its own work. It counts from the start of the
        // thread, not from main().
        const double busyMs = threadCpuMs();
        idle(kSettleMs);
        // Has to be read before the tours, which load more data.
        const double rssMiB = statusMiB("VmRSS");
        // The kernel keeps this peak for the whole life of the process and nothing resets it here,
        // so the later peaks can only be equal or higher.
        const double hwmMiB = statusMiB("VmHWM");
        tour(window, run);
        const double tourRssMiB = statusMiB("VmRSS");
        const double tourHwmMiB = statusMiB("VmHWM");
        longTour(window, run);
        // The long tour's two figures are read in the argument list itself, right after it has
        // settled.
        std::printf(
            "exec_to_main_ms=%.0f exec_to_window_paint_ms=%.0f main_to_window_paint_ms=%.0f "
            "exec_to_paint_ms=%.0f exec_to_data_paint_ms=%.0f main_to_paint_ms=%.0f "
            "main_to_data_ready_ms=%.0f ui_thread_cpu_main_to_data_ready_ms=%.0f main_to_data_paint_ms=%.0f "
            "main_to_splash_gone_ms=%.0f "
            "ui_thread_cpu_to_splash_gone_ms=%.0f rss_mib=%.1f hwm_mib=%.1f tour_rss_mib=%.1f "
            "tour_hwm_mib=%.1f long_tour_rss_mib=%.1f long_tour_hwm_mib=%.1f\n",
            execAtMain, watch.windowExecMs(), watch.windowMainMs(), watch.execMs(), watch.dataExecMs(),
            watch.mainMs(), watch.dataReadyMs(), watch.dataReadyCpuMs() - cpuAtMain, watch.dataMainMs(),
            splashGoneMs, busyMs, rssMiB, hwmMiB, tourRssMiB, tourHwmMiB, statusMiB("VmRSS"),
            statusMiB("VmHWM"));
        std::fflush(stdout);
    }
    // The session's tokens as this run left them, for the next one.
    saveKeychain(*keychain, folder);
    return 0;
}

// The figures of one run under the names the child processes print; main() adds the ratios to the
// hello-world.
struct Figures {
    std::map<std::string, double> values;
};

// "rss_mib=98.4 hwm_mib=140.2" gives two entries. A word without exactly one equals sign is
// skipped.
Figures parse(const QString& line) {
    Figures figures;
    for (const QString& pair : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto parts = pair.split(QLatin1Char('='));
        if (parts.size() == 2) {
            figures.values[parts[0].toStdString()] = parts[1].toDouble();
        }
    }
    return figures;
}

}  // namespace

// The same executable plays three parts: without a mode it prepares everything and starts the
// runs, with --measure or --hello it is one of the processes being timed.
int main(int argc, char** argv) {
    // The modes are handled before anything else, so a timed process does no preparation; it
    // inherits its folders through the environment.
    if (argc >= 4 && std::string(argv[1]) == "--measure") {
        return measure(argc, argv);
    }
    if (argc >= 2 && std::string(argv[1]) == "--hello") {
        return hello(argc, argv);
    }
    // Text that is no number counts as 0 and is raised to one run, so there is always a figure to
    // sum up. --hold is looked for in second place only.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool hold = argc > 2 && std::string(argv[2]) == "--hold";
    // Deletes the folder with the cache and the keychain when main() returns.
    QTemporaryDir base;
    isolate(base.path());
    QApplication application(argc, argv);
    nameApplication();
    const QString folder = base.path() + QStringLiteral("/app");
    QDir().mkpath(folder);

    try {
        test::ServerProcess server;
        server.start();
        QElapsedTimer preparing;
        preparing.start();
        std::printf("preparing the server and the first run's cache on %s\n", qPrintable(server.origin()));
        // The account has to exist and be filled before the first run signs in to it.
        fillServer(server.origin());
        warmUp(folder, server.origin());
        std::printf("prepared in %.0f s; cache database %.1f MiB\n", preparing.elapsed() / 1000.0,
                    QFileInfo(folder + QStringLiteral("/tobrix.sqlite")).size() / 1048576.0);

        std::vector<Figures> all;
        for (int i = 0; i < runs; ++i) {
            // The anchor first, then the program, so that both meet about the same load.
            QProcess anchor;
            anchor.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hello")});
            // The minute has to cover the wait for the paint, up to 30 s, and the idle of 5 s.
            if (!anchor.waitForFinished(60000) || anchor.exitCode() != 0) {
                std::fprintf(stderr, "hello-world run %d failed\n", i + 1);
                return 1;
            }
            // Takes the last line, as other output may precede the figures; trimming keeps the
            // final line break from producing an empty one.
            const QString anchorLine =
                QString::fromUtf8(anchor.readAllStandardOutput()).trimmed().split('\n').last();
            QProcess child;
            // Passes the child's messages straight through and keeps them out of the stdout that
            // is parsed below.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--measure"), folder, server.origin()});
            // The two minutes have to cover three idles of 5 s, five stops of 1 s, the long tour's
            // visits and the loading in between.
            if (!child.waitForFinished(120000) || child.exitCode() != 0) {
                std::fprintf(stderr, "run %d failed\n", i + 1);
                return 1;
            }
            const QString line =
                QString::fromUtf8(child.readAllStandardOutput()).trimmed().split('\n').last();
            std::printf("run %d: %s %s\n", i + 1, qPrintable(anchorLine), qPrintable(line));
            std::fflush(stdout);
            // Both lines go into one map; the hello_ prefix keeps the anchor's figures apart from
            // the program's.
            Figures figures = parse(line + QLatin1Char(' ') + anchorLine);
            auto& v = figures.values;
            // Without a usable anchor the ratios are left out. A paint after 480 ms against 400 ms
            // for the hello-world gives 1.2.
            if (v.count("hello_exec_to_paint_ms") && v["hello_exec_to_paint_ms"] > 0) {
                v["launch_to_paint_vs_hello"] = v["exec_to_paint_ms"] / v["hello_exec_to_paint_ms"];
                v["launch_to_first_frame_vs_hello"] =
                    v["exec_to_window_paint_ms"] / v["hello_exec_to_paint_ms"];
            }
            // Copies the figures, so the ratios must have been added by now.
            all.push_back(figures);
        }
        const auto summary = [&](const char* key, const char* unit) {
            std::vector<double> values;
            for (const Figures& f : all) {
                // A figure missing from a run counts as -1, which then shows up as the minimum.
                values.push_back(f.values.count(key) ? f.values.at(key) : -1);
            }
            std::sort(values.begin(), values.end());
            std::printf("%-32s min=%.1f median=%.1f max=%.1f %s\n", key, values.front(),
                        values[values.size() / 2], values.back(), unit);
        };
        std::printf("over %d runs (%d expenses, %d receipts):\n", runs, kExpenses, kReceipts);
        summary("hello_exec_to_main_ms", "ms (anchor)");
        summary("hello_exec_to_paint_ms", "ms (anchor)");
        summary("hello_main_to_paint_ms", "ms (anchor)");
        summary("hello_rss_mib", "MiB (anchor)");
        summary("exec_to_main_ms", "ms");
        summary("exec_to_window_paint_ms", "ms (the window's first frame)");
        summary("main_to_window_paint_ms", "ms");
        summary("exec_to_paint_ms", "ms (the dashboard's first paint)");
        summary("exec_to_data_paint_ms", "ms");
        summary("main_to_paint_ms", "ms");
        // The goals are only printed next to the figures; missing one does not change the exit
        // code.
        summary("main_to_data_ready_ms", "ms (goal <= 150 on a quiet machine)");
        summary("ui_thread_cpu_main_to_data_ready_ms", "ms (what the UI thread itself spent)");
        summary("main_to_data_paint_ms", "ms");
        summary("main_to_splash_gone_ms", "ms");
        summary("ui_thread_cpu_to_splash_gone_ms", "ms");
        summary("rss_mib", "MiB");
        summary("hwm_mib", "MiB");
        summary("tour_rss_mib", "MiB (goal <= 120)");
        summary("tour_hwm_mib", "MiB (goal <= 200)");
        summary("long_tour_rss_mib", "MiB (goal <= 150)");
        summary("long_tour_hwm_mib", "MiB");
        summary("launch_to_paint_vs_hello", "x the hello-world (the dashboard's first paint)");
        summary("launch_to_first_frame_vs_hello", "x the hello-world (goal <= 1.1)");
        if (hold) {
            // For a profiler: the server and the folder stay until Enter.
            std::printf("holding: %s --measure %s %s\n", argv[0], qPrintable(folder),
                        qPrintable(server.origin()));
            std::fflush(stdout);
            // Waits inside the block because the server ends with it; the folder lasts until
            // main() returns.
            std::getchar();
        }
    } catch (const std::exception& e) {
        // Errors thrown while preparing end up here; a child that fails is reported in the loop,
        // which returns directly.
        std::fprintf(stderr, "tobrix_startup_benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
