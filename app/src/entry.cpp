#include "app/src/entry.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>
#include <cstdio>

#include "app/src/bootstrap.h"
#include "app/src/service_factory.h"
#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/application_locale.h"
#include "platform/desktop/service_origin.h"
#include "platform/providers/provider.h"

namespace tobrix::app {
namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The root view until the router and the screens exist: the product's name and its origin.
void showRootView(QMainWindow& window, const QString& origin) {
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* title = plainLabel(QStringLiteral("Tobrix Wallet"), central);
    title->setObjectName(QStringLiteral("appName"));
    l10n::StringsScope::bind(title, [title](const l10n::Strings& s) { title->setText(s.commonAppName()); });
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    auto* originLabel = plainLabel(origin, central);
    originLabel->setObjectName(QStringLiteral("serviceOrigin"));
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(originLabel);
    layout->addStretch();
    window.setCentralWidget(central);
}

// A start-up that failed leaves a window that says so and why, never an empty one. The catalogs
// may be what failed, so the text is not translated.
void showStartupFailure(QMainWindow& window, const QString& reason) {
    auto* central = new QWidget(&window);
    central->setObjectName(QStringLiteral("startupFailure"));
    auto* layout = new QVBoxLayout(central);
    auto* title = plainLabel(QStringLiteral("Tobrix Wallet could not start."), central);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* detail = plainLabel(reason, central);
    detail->setObjectName(QStringLiteral("startupFailureReason"));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(detail);
    layout->addStretch();
    window.setCentralWidget(central);
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

// The application follows the localisation controller from the root view on: its texts, its
// direction and Qt's own texts.
std::unique_ptr<l10n::ApplicationLocale> applicationLocaleOf(AppBootstrap& bootstrap) {
    return std::make_unique<l10n::ApplicationLocale>(*bootstrap.container().read(l10n::l10nProvider));
}

}  // namespace

struct AppRun::Private {
    QMainWindow& window;
    std::unique_ptr<ServiceFactory> factory;
    ReportLine report;
    std::unique_ptr<l10n::ApplicationLocale> locale;
    bool started = false;
};

AppRun::AppRun(QMainWindow& window, std::unique_ptr<ServiceFactory> factory, ReportLine report)
    : d_(new Private{window, std::move(factory), std::move(report)}) {
    if (!d_->report) {
        d_->report = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    }
}

AppRun::~AppRun() {
    d_->locale.reset();  // it follows the controller, which goes with the services
    bootstrap_.reset();
}

void AppRun::start() {
    if (d_->started) {
        return;
    }
    d_->started = true;
    // The window outlives this run (the host owns both); the run lives until the loop ends.
    auto runMain = [](AppRun* run) -> QCoro::Task<> {
        QMainWindow& window = run->d_->window;
        // 1. The toolkit is bound: the host made the QApplication.
        // 2. The glass effects initialise here with the design system.
        // 3. The desktop window restores its bounds here; until then a fixed size.
        window.setWindowTitle(QStringLiteral("Tobrix Wallet"));
        window.resize(1100, 720);
        window.show();
        // 4. Start-up.
        std::exception_ptr failure;
        try {
            auto starting = app::bootstrap(*run->d_->factory);
            run->bootstrap_ = co_await std::move(starting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString reason = describe(failure);
            run->failed_ = true;
            run->d_->report(QStringLiteral("tobrix-wallet: start-up failed: ") + reason);
            showStartupFailure(window, reason);
            co_return;
        }
        // 5. The root view, in the application's language.
        run->d_->locale = applicationLocaleOf(*run->bootstrap_);
        showRootView(window, run->d_->factory->serviceOrigin());
        // 6. The listeners and the session.
        run->bootstrap_->start();
    };
    core::spawn(runMain(this), QStringLiteral("start-up"));
}

std::unique_ptr<AppRun> appMain(QMainWindow& window, platform::HostChannels& channels) {
    auto run = std::make_unique<AppRun>(
        window, std::make_unique<ServiceFactory>(channels, platform::serviceOrigin()));
    run->start();
    return run;
}

}  // namespace tobrix::app
