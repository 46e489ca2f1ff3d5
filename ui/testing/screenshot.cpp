/*
 * Turns widgets into pictures on disk. One function puts the content into a hidden window with the
 * chosen theme, language and appearance, lets it settle, audits its accessibility and paints it;
 * another writes the PNG with a report of texts that do not fit. The matrix repeats this for each
 * size, theme and language, adds large-text cells, and joins the cells into a contact sheet. The
 * text-fit problems of the latest render are shared state, so a picture must be written before the
 * next one is rendered.
 */
#include "ui/testing/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/typography/fonts.h"
#include "ui/testing/accessibility_audit.h"
#include "ui/testing/png_file.h"

namespace tobrix::ui::shots {

namespace {

// The static initialiser runs the setup once per process. Fusion ships with Qt and looks alike on
// each platform, so pictures do not depend on the desktop's own style.
void prepareApplication() {
    static const bool done = [] {
        registerTobrixFonts();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        return true;
    }();
    (void)done;
}

// Overwritten by each render; writeShot and lastTextFitProblems read whatever the latest one left.
QList<TextFitProblem>& lastProblems() {
    static QList<TextFitProblem> problems;
    return problems;
}

// Handling one event can post others, such as layout requests after a show, so one pass is not
// enough. The fixed count ends the loop even when something keeps posting.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

const QList<ShotSize>& standardSizes() {
    static const QList<ShotSize> sizes{compact(), medium(), wide()};
    return sizes;
}

ShotSize compact() {
    return {QStringLiteral("compact"), QSize(390, 720)};
}

ShotSize medium() {
    return {QStringLiteral("medium"), QSize(720, 800)};
}

ShotSize wide() {
    return {QStringLiteral("wide"), QSize(1280, 800)};
}

QString themeName(ShotTheme theme) {
    switch (theme) {
        case ShotTheme::light:
            return QStringLiteral("light");
        case ShotTheme::dark:
            return QStringLiteral("dark");
        case ShotTheme::highContrastLight:
            return QStringLiteral("hc-light");
        // Leaves the switch for the return below, so the function has a return on every path.
        case ShotTheme::highContrastDark:
            break;
    }
    return QStringLiteral("hc-dark");
}

bool isRtlLanguage(const QString& language) {
    // Compares whole codes: "ar" is right to left, but a code with a region such as "ar-EG" would
    // not match.
    return language == QStringLiteral("ar") || language == QStringLiteral("ckb");
}

QString screenshotRoot() {
    // A variable that is unset or empty falls back to the directory compiled in.
    const QString env = qEnvironmentVariable("TOBRIX_SCREENSHOT_DIR");
    return env.isEmpty() ? QStringLiteral(TOBRIX_SCREENSHOT_DIR) : env;
}

// Takes over the content: it becomes a child of a window that is destroyed on return, so callers
// must not use it afterwards and need a new widget for each picture.
QImage renderImage(QWidget* content, const ShotOptions& options) {
    prepareApplication();
    const bool dark = options.theme == ShotTheme::dark || options.theme == ShotTheme::highContrastDark;
    const bool highContrast =
        options.theme == ShotTheme::highContrastLight || options.theme == ShotTheme::highContrastDark;
    const bool rtl = isRtlLanguage(options.language);

    PlatformAppearance::Values appearance;
    appearance.dark = dark;
    appearance.highContrast = highContrast;
    appearance.reducedMotion = options.reducedMotion;
    appearance.textScale = options.textScale;
    // Stays in force until the function returns, covering layout, audit and painting. The window
    // is declared later, so it is destroyed before the former appearance comes back.
    ScopedAppearance scoped(appearance);

    auto window = std::make_unique<QWidget>();
    // Lets show() make the widgets visible in Qt's sense, which the audit depends on, without a
    // window appearing on the screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    window->setAutoFillBackground(true);
    const ResolvedTheme theme =
        resolveTheme(dark ? ThemePreference::dark : ThemePreference::light, dark, highContrast, rtl);
    installTheme(window.get(), theme);

    // The shipped texts of the language over English, as the application shows them; texts a
    // picture brings win.
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    const bool english = options.language == u"en";
    std::optional<l10n::MessageCatalog> fallback;
    // A language without a catalogue yields a default-constructed one, which leaves the English
    // fallback to supply the texts.
    l10n::MessageCatalog primary = catalogs.value(options.language);
    if (!options.messages.empty()) {
        std::vector<l10n::MessageCatalog::Entry> entries(primary.entries());
        entries.insert(entries.end(), options.messages.begin(), options.messages.end());
        primary = l10n::MessageCatalog(entries);
    }
    // English is itself the language fallen back to, so it gets no fallback.
    if (!english)
        fallback = catalogs.value("en");
    auto translator = std::make_shared<const l10n::Translator>(primary, fallback, rtl, options.language);
    new l10n::StringsScope(translator, window.get());

    ReduceTransparencyController* transparency = ReduceTransparencyController::fixed(window.get()).release();
    if (options.reduceTransparency) {
        // The user's switch, without a store.
        transparency->setUser(true);
    }
    new ReduceTransparencyScope(transparency, window.get());

    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Parented only now, when theme, texts and transparency are already installed on the window.
    content->setParent(window.get());
    layout->addWidget(content);
    window->resize(options.size.size);
    window->show();
    settle();
    // A layout's early minimum size can enlarge the window while it is being shown, so the wanted
    // size is asked for again once things have settled.
    window->resize(options.size.size);
    settle();

    // Every picture is also read as a screen reader reads it.
    for (const QString& fault : auditAccessibility(window.get())) {
        // Does not end the test, so each fault is reported and the picture is still made.
        ADD_FAILURE() << "accessibility (" << options.language.toStdString() << ", "
                      << options.size.size.width() << " px): " << fault.toStdString();
    }

    // Allocated in device pixels: 390 x 720 at scale 2 gives 780 x 1440. The pixel ratio set next
    // lets the window paint in its own logical coordinates.
    QImage image(options.size.size * options.scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(options.scale);
    // A new QImage holds undefined pixels, so it is filled before anything is painted over it.
    image.fill(theme.tokens->background);
    window->render(&image);
    // Painted texts note their fit while painting, so the check follows the render.
    lastProblems() = findTextFitProblems(window.get());
    return image;
}

const QList<qreal>& largeTextScales() {
    static const QList<qreal> scales{1.6, 2.0};
    return scales;
}

// Returns a copy, so a later render does not change a list the caller holds. After a matrix it
// covers only the last cell.
QList<TextFitProblem> lastTextFitProblems() {
    return lastProblems();
}

namespace {

QString writeShot(const QImage& image, const QString& suite, const QString& name,
                  const ShotOptions& options) {
    const QString dir = screenshotRoot() + QLatin1Char('/') + suite;
    // QFile does not create directories. The contact sheet relies on this one having been made
    // too.
    QDir().mkpath(dir);
    // Large desktop text: "-text160" for a factor of 1.6.
    const QString textScale =
        options.textScale == 1 ? QString() : QStringLiteral("-text%1").arg(qRound(options.textScale * 100));
    // Gives names such as "name-medium-light-de-text160.png". Scale, reduced motion, reduced
    // transparency and extra messages are not part of it, so shots differing only in those need
    // different names or they overwrite each other.
    const QString path =
        QStringLiteral("%1/%2-%3-%4-%5%6.png")
            .arg(dir, name, options.size.name, themeName(options.theme), options.language, textScale);
    // Pictures are for people to look at; encoding them dominated the picture tests (png_file.h).
    writePngFile(image, path);
    // Dropping the last four characters removes ".png", so the report sits beside its picture.
    QFile report(path.chopped(4) + QStringLiteral(".fit.txt"));
    if (lastProblems().isEmpty()) {
        // Removes the report of an earlier run, which would otherwise outlive the problem it
        // describes.
        report.remove();
    } else if (report.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const TextFitProblem& problem : lastProblems()) {
            report.write(describe(problem).toUtf8() + '\n');
        }
    }
    return path;
}

}  // namespace

// The render finishes before writeShot is entered, so the fit report belongs to this picture.
QString renderShot(QWidget* content, const QString& suite, const QString& name, const ShotOptions& options) {
    return writeShot(renderImage(content, options), suite, name, options);
}

namespace {

// Content is built with motion reduced, as the pictures are taken: a widget that starts a transition
// while it is being built (a banner sliding in) would otherwise be caught part of the way.
QWidget* buildStill(const ContentBuilder& build, qreal textScale = 1) {
    // Holds only while the content is built; renderImage then sets the appearance of its own
    // options.
    PlatformAppearance::Values still;
    still.reducedMotion = true;
    still.textScale = textScale;
    ScopedAppearance scoped(still);
    return build();
}

}  // namespace

// Calls the builder anew for each cell, because rendering destroys the content. Returns the path
// of the contact sheet; the single pictures are written along the way.
QString renderMatrix(const QString& suite, const QString& name, const ContentBuilder& build,
                     const QList<ShotSize>& sizes, const QList<ShotTheme>& themes,
                     const QStringList& languages) {
    struct Cell {
        QString label;
        QImage image;
    };
    QList<QList<Cell>> rows;  // one row per size, columns theme x language
    for (const ShotSize& size : sizes) {
        QList<Cell> row;
        for (ShotTheme theme : themes) {
            for (const QString& language : languages) {
                ShotOptions options;
                options.size = size;
                options.theme = theme;
                options.language = language;
                QImage image = renderImage(buildStill(build), options);
                // Has to come before the next render, which replaces the fit problems the report
                // is written from.
                writeShot(image, suite, name, options);
                image.setDevicePixelRatio(1);  // the sheet lays cells out in pixels
                row.append({QStringLiteral("%1 · %2 · %3").arg(size.name, themeName(theme), language),
                            std::move(image)});
            }
        }
        rows.append(row);
    }
    // Large desktop text, in English and German at the middle size: every text still fits.
    {
        QList<Cell> row;
        for (const qreal textScale : largeTextScales()) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")}) {
                // Large-text cells are made only for languages the caller asked for, so a matrix
                // in Arabic alone gets none.
                if (!languages.contains(language)) {
                    continue;
                }
                ShotOptions options;
                // Starts from the first size and switches to the medium one if it is in the list;
                // an empty list uses the built-in medium size.
                options.size = sizes.isEmpty() ? medium() : sizes.first();
                for (const ShotSize& size : sizes) {
                    if (size.name == medium().name) {
                        options.size = size;
                    }
                }
                options.language = language;
                options.textScale = textScale;
                // Built at the factor, as the app builds its screens under it.
                QImage image = renderImage(buildStill(build, textScale), options);
                writeShot(image, suite, name, options);
                image.setDevicePixelRatio(1);  // the sheet lays cells out in pixels
                row.append(
                    {QStringLiteral("%1 · text ×%2 · %3").arg(options.size.name).arg(textScale).arg(language),
                     std::move(image)});
            }
        }
        // An empty row would still add a label strip to the sheet.
        if (!row.isEmpty()) {
            rows.append(row);
        }
    }
    // Contact sheet: cells scaled to a common height per row.
    const int gap = 16;
    const int labelHeight = 22;
    // This pass only measures and must add up just as the painting pass below does. Cells keep
    // their own size, and a row is as tall as its tallest cell. One row of two 390 x 720 cells
    // gives a width of 16 + 2 * 406 = 828 and a height of 16 + 22 + 720 + 16 = 774.
    int sheetWidth = 0;
    int sheetHeight = gap;
    for (const auto& row : rows) {
        int w = gap;
        int h = 0;
        for (const Cell& c : row) {
            w += c.image.width() + gap;
            h = std::max(h, c.image.height());
        }
        sheetWidth = std::max(sheetWidth, w);
        sheetHeight += labelHeight + h + gap;
    }
    // The sheet is written a line at a time, each made from the cells it crosses: made whole, it is
    // over a hundred megabytes to clear, which took longer than every picture on it.
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    QFont f;
    f.setPixelSize(13);
    f.setBold(true);
    // One row of the sheet: top is the line where its label strip begins, and height counts the
    // cells without that strip.
    struct Band {
        int top;
        int height;
        QImage labels;
    };
    std::vector<Band> bands;
    int y = gap;
    for (const auto& row : rows) {
        // As wide as the sheet, so one of its scan lines can be handed out unchanged as a finished
        // row.
        QImage labels(sheetWidth, labelHeight, QImage::Format_ARGB32_Premultiplied);
        labels.fill(grey);
        QPainter p(&labels);
        p.setFont(f);
        p.setPen(Qt::white);
        int x = gap;
        int h = 0;
        for (const Cell& c : row) {
            p.drawText(QRect(x, 0, c.image.width(), labelHeight), Qt::AlignLeft | Qt::AlignVCenter, c.label);
            x += c.image.width() + gap;
            h = std::max(h, c.image.height());
        }
        // The painter must let go of the image before it is moved into the band.
        p.end();
        bands.push_back({y, h, std::move(labels)});
        y += labelHeight + h + gap;
    }
    // Reused for every line: each call overwrites the last, which the row source contract allows.
    std::vector<QRgb> line(static_cast<std::size_t>(sheetWidth));
    const auto lineAt = [&](int sheetY) -> const QRgb* {
        // Gaps, margins and the space under shorter cells are simply what the cells leave of this
        // fill.
        std::fill(line.begin(), line.end(), grey);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const int inBand = sheetY - bands[i].top;
            if (inBand < 0 || inBand >= labelHeight + bands[i].height) {
                continue;
            }
            if (inBand < labelHeight) {
                return reinterpret_cast<const QRgb*>(bands[i].labels.constScanLine(inBand));
            }
            const int cellY = inBand - labelHeight;
            int x = gap;
            for (const Cell& c : rows[static_cast<qsizetype>(i)]) {
                if (cellY < c.image.height()) {
                    const auto* pixels = reinterpret_cast<const QRgb*>(c.image.constScanLine(cellY));
                    for (int k = 0; k < c.image.width(); ++k) {
                        // Laid over the sheet's grey.
                        const QRgb pixel = pixels[k];
                        // The pixel is premultiplied, so its colour is added as it is and the grey
                        // only fills the rest. Black at alpha 127 leaves 128, giving 0 + 128 * 128
                        // / 255 = 64.
                        const int through = 255 - qAlpha(pixel);
                        line[static_cast<std::size_t>(x + k)] =
                            through == 0 ? pixel
                                         : qRgb(qRed(pixel) + qRed(grey) * through / 255,
                                                qGreen(pixel) + qGreen(grey) * through / 255,
                                                qBlue(pixel) + qBlue(grey) * through / 255);
                    }
                }
                x += c.image.width() + gap;
            }
            // Bands do not overlap, so no other can cross this line.
            break;
        }
        return line.data();
    };
    const QString path =
        screenshotRoot() + QLatin1Char('/') + suite + QLatin1Char('/') + name + QStringLiteral("-sheet.png");
    // Passing true for opaque holds because the fill, the label strips and the blended pixels all
    // have full alpha. Without any cells the width is 0 and nothing is written.
    writePngFile(QSize(sheetWidth, sheetHeight), true, lineAt, path);
    return path;
}

}  // namespace tobrix::ui::shots
