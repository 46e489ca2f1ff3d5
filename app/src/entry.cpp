#include "app/src/entry.h"

#include <QLabel>
#include <QVBoxLayout>

#include "tobrix/build_config.h"

namespace tobrix::app {

QString serviceOrigin() {
    const QString fromEnv = qEnvironmentVariable("TOBRIX_SERVICE_ORIGIN");
    return fromEnv.isEmpty() ? QString::fromUtf8(build::kServiceOrigin) : fromEnv;
}

void appMain(QMainWindow& window, platform::HostChannels& channels) {
    (void)channels;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QStringLiteral("Tobrix Wallet"), central);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    auto* origin = new QLabel(serviceOrigin(), central);
    origin->setTextFormat(Qt::PlainText);
    origin->setObjectName(QStringLiteral("serviceOrigin"));
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(origin, 0, Qt::AlignHCenter);
    layout->addStretch();
    window.setCentralWidget(central);
    window.setWindowTitle(QStringLiteral("Tobrix Wallet"));
    window.resize(1100, 720);
    window.show();
}

}  // namespace tobrix::app
