#include "testing/journeys/journey_runner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "features/offline/public/offline.h"
#include "host/src/channel_dispatcher.h"
#include "host/src/linux/linux_host_platform.h"
#include "testing/journeys/journey_factory.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/splash.h"
#include "ui/testing/png_file.h"
#include "ui/testing/screenshot.h"

namespace tobrix::test::journey {

namespace {

// The widget that takes typed text: the field itself, or the editor inside a composed field.
QWidget* editorOf(QWidget* field) {
    if (qobject_cast<QLineEdit*>(field) || qobject_cast<QTextEdit*>(field) ||
        qobject_cast<QPlainTextEdit*>(field)) {
        return field;
    }
    if (auto* line = field->findChild<QLineEdit*>()) {
        return line;
    }
    if (auto* text = field->findChild<QTextEdit*>()) {
        return text;
    }
    if (auto* plain = field->findChild<QPlainTextEdit*>()) {
        return plain;
    }
    return field;
}

QString fileLabel(QString label) {
    label.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    return label.toLower();
}

}  // namespace

AppInstance::AppInstance(QString name, const QString& origin, QSize size)
    : name_(std::move(name)),
      origin_(origin),
      size_(size),
      keychain_(std::make_shared<platform::MemorySecureStorage>()),
      host_(std::make_unique<host::ChannelDispatcher>(std::make_unique<host::LinuxHostPlatform>())) {
    make();
}

void AppInstance::make() {
    window_ = std::make_unique<QMainWindow>();
    // The host sized the window: the program keeps that size rather than a stored place.
    window_->resize(size_);
    run_ = std::make_unique<app::AppRun>(
        *window_, std::make_unique<JourneyFactory>(*host_, origin_, folder_.path(), keychain_,
                                                   JourneyFactory::Reachability::asked));
}

AppInstance::~AppInstance() {
    // The run releases its services before the window and the host they point at.
    run_.reset();
    window_.reset();
}

bool AppInstance::restart(const std::function<void()>& whileClosed) {
    run_.reset();
    window_.reset();
    if (whileClosed) {
        whileClosed();
    }
    make();
    return start();
}

void AppInstance::followToasts() {
    if (followingToasts_ || run_->bootstrap() == nullptr) {
        return;
    }
    followingToasts_ = true;
    ui::ToastController* toasts = run_->bootstrap()->container().read(offline::toastControllerProvider).get();
    // A notice shown with the first screen is already up when the services are first seen.
    if (toasts->current()) {
        toasts_ << toasts->current()->text;
    }
    QObject::connect(toasts, &ui::ToastController::changed, window_.get(), [this, toasts] {
        // Each show counts once; a dismissal changes nothing here.
        if (toasts->current() && toasts->showCount() != toastShows_) {
            toasts_ << toasts->current()->text;
        }
        toastShows_ = toasts->showCount();
    });
    toastShows_ = toasts->showCount();
}

platform::ProviderContainer& AppInstance::container() {
    return run_->bootstrap()->container();
}

bool AppInstance::start() {
    toasts_.clear();
    followingToasts_ = false;
    run_->start();
    // Started when the services exist and the splash has made way for the screens a person uses.
    return waitUntil(
               [&] {
                   followToasts();
                   return run_->failed() || (run_->bootstrap() != nullptr &&
                                             window_->findChild<ui::TobrixSplash*>() == nullptr);
               },
               kSeen) &&
           !run_->failed();
}

bool AppInstance::signIn(const QString& email, const QString& password) {
    if (!waitForScreen(QStringLiteral("login"))) {
        ADD_FAILURE() << name_.toStdString() << ": the login screen did not show";
        return false;
    }
    QWidget* login = screen(QStringLiteral("login"));
    type(login->findChild<QWidget*>(QStringLiteral("login-email")), email);
    QWidget* passwordField = login->findChild<QWidget*>(QStringLiteral("login-password"));
    type(passwordField, password);
    key(passwordField, Qt::Key_Return);
    return waitUntil([&] { return screen(QStringLiteral("login")) == nullptr; }, kSeen);
}

QWidget* AppInstance::screen(const QString& name) const {
    auto* screen = window_->findChild<QWidget*>(QStringLiteral("screen.") + name);
    return screen && screen->isVisible() ? screen : nullptr;
}

bool AppInstance::waitForScreen(const QString& name, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return screen(name) != nullptr; }, limit);
}

QList<QWidget*> AppInstance::windows() const {
    QList<QWidget*> shown{window_.get()};
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window_.get() || !top->isVisible()) {
            continue;
        }
        // Sheets, menus and dialogs of this copy have its window as their parent window.
        QWidget* parent = top->parentWidget() ? top->parentWidget()->window() : nullptr;
        if (parent == window_.get()) {
            shown << top;
        }
    }
    return shown;
}

QList<QWidget*> AppInstance::visibleNamed(const QString& objectName) const {
    QList<QWidget*> found;
    for (QWidget* top : windows()) {
        if (top->objectName() == objectName) {
            found << top;
        }
        for (QWidget* child : top->findChildren<QWidget*>(objectName)) {
            if (child->isVisible()) {
                found << child;
            }
        }
    }
    // Widgets laid over the window (sheets, toasts) come later in the tree and sit on top.
    std::reverse(found.begin(), found.end());
    return found;
}

void AppInstance::click(QWidget* widget) {
    // The press lands on what the pointer is over, as under a real mouse: the deepest shown child
    // at that point that takes mouse events (a composed button's inner button), else the widget.
    const QPoint centre = widget->rect().center();
    QWidget* target = widget->childAt(centre);
    if (!target) {
        target = widget;
    }
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(widget, centre));
}

bool AppInstance::click(const QString& objectName, std::chrono::milliseconds limit) {
    QWidget* widget = waitFor(objectName, limit);
    if (!widget) {
        ADD_FAILURE() << "no visible \"" << objectName.toStdString() << "\" in " << name_.toStdString();
        return false;
    }
    click(widget);
    return true;
}

void AppInstance::type(QWidget* field, const QString& text) {
    QWidget* editor = editorOf(field);
    editor->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(editor, text);
}

void AppInstance::key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(editorOf(target), key, modifiers);
}

QImage AppInstance::picture() const {
    QImage image = window_->grab().toImage();
    QPainter painter(&image);
    for (QWidget* top : windows()) {
        if (top == window_.get()) {
            continue;
        }
        painter.drawPixmap(window_->mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->grab());
    }
    return image;
}

JourneyRunner::JourneyRunner(QString journey) : journey_(std::move(journey)) {}

JourneyRunner::~JourneyRunner() {
    // The copies go before the server, as a user's programs outlive nothing they talk to.
    instances_.clear();
    server_.stop();
}

ServerProcess& JourneyRunner::startServer(const QStringList& arguments) {
    server_.start(arguments);
    return server_;
}

QString JourneyRunner::demoPassword() const {
    static const QRegularExpression kDemo(QStringLiteral("demo sign-in: demo@tobrix.test / (\\S+)"));
    return kDemo.match(server_.startOutput()).captured(1);
}

AppInstance& JourneyRunner::open(const QString& name, QSize size) {
    instances_.push_back(std::make_unique<AppInstance>(name, server_.origin(), size));
    AppInstance& instance = *instances_.back();
    EXPECT_TRUE(instance.start()) << name.toStdString() << " did not start";
    return instance;
}

QString JourneyRunner::pictureFolder() const {
    return ui::shots::screenshotRoot() + QStringLiteral("/journeys/") + fileLabel(journey_);
}

QStringList JourneyRunner::keepPictures(const QString& label) {
    // Pending layouts and fades land first, so the picture shows what a person would see now.
    QTest::qWait(400);
    const QString folder = pictureFolder();
    QDir().mkpath(folder);
    QStringList files;
    for (const auto& instance : instances_) {
        const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                 .arg(folder)
                                 .arg(steps_, 2, 10, QLatin1Char('0'))
                                 .arg(fileLabel(label), fileLabel(instance->name()));
        if (ui::shots::writePngFile(instance->picture(), file)) {
            files << file;
        }
    }
    return files;
}

bool JourneyRunner::step(const QString& name, const std::function<void()>& body) {
    ++steps_;
    const bool failedBefore = ::testing::Test::HasFailure();
    {
        SCOPED_TRACE(name.toStdString());
        body();
    }
    const bool failed = !failedBefore && ::testing::Test::HasFailure();
    if (failed || qEnvironmentVariable("TOBRIX_JOURNEY_SHOTS") == QLatin1String("1")) {
        const QStringList files = keepPictures(name);
        if (failed) {
            std::fprintf(stderr, "step \"%s\" failed; pictures: %s\n", qPrintable(name),
                         qPrintable(files.join(QStringLiteral(", "))));
        }
    }
    return !::testing::Test::HasFailure();
}

QFileDialog* waitForFileDialog() {
    QFileDialog* found = nullptr;
    test::waitUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(top);
                if (dialog != nullptr && dialog->isVisible()) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        kSeen);
    return found;
}

void answerFileDialog(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // A window manager hands a new dialog the keyboard; the bare X server of the journeys does not,
    // and the dialog reads its typed names differently without it.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    const QFileInfo file(path);
    auto typeAndEnter = [&](const QString& text) {
        AppInstance::click(name);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, text);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    };
    typeAndEnter(file.absolutePath());
    ASSERT_TRUE(test::waitUntil(
        [&] { return QFileInfo(dialog->directory().absolutePath()) == QFileInfo(file.absolutePath()); },
        kSeen))
        << "the dialog stayed in " << dialog->directory().absolutePath().toStdString();
    typeAndEnter(file.fileName());
}

}  // namespace tobrix::test::journey
