#include "ui/src/typography/fonts.h"

#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>

#include "ui/src/typography/text_style.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initFontResources() {
    Q_INIT_RESOURCE(ui_fonts);
}

namespace tobrix::ui {

void registerTobrixFonts() {
    static const bool done = [] {
        initFontResources();
        QDirIterator it(QStringLiteral(":/tobrix/fonts"), {QStringLiteral("*.ttf")});
        while (it.hasNext()) {
            QFontDatabase::addApplicationFont(it.next());
        }
        // The bundled file names its family "Noto Sans Arabic"; styles ask for "NotoSansArabic".
        QFont::insertSubstitution(kNotoSansArabic, QStringLiteral("Noto Sans Arabic"));
        return true;
    }();
    (void)done;
}

}  // namespace tobrix::ui
