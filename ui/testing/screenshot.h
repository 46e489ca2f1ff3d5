#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "ui/testing/text_fit_check.h"

class QWidget;

// The screenshot harness: renders a widget the way the app root would show it (theme, direction,
// language, window size) into PNG files under the build folder, for people to look at. See
// docs/screenshots.md.
namespace tobrix::ui::shots {

enum class ShotTheme { light, dark, highContrastLight, highContrastDark };

struct ShotSize {
    QString name;  // "compact", "medium", "wide", or any label
    QSize size;
};

// The three standard window sizes: compact 390×720, medium 720×800, wide 1280×800.
const QList<ShotSize>& standardSizes();
ShotSize compact();
ShotSize medium();
ShotSize wide();

struct ShotOptions {
    ShotSize size = compact();
    ShotTheme theme = ShotTheme::light;
    QString language = QStringLiteral("en");  // "ar" and "ckb" lay out right to left
    bool reducedMotion = true;                // animations at their end, so shots are stable
    bool reduceTransparency = false;
    qreal scale = 1;      // device pixel ratio of the picture
    qreal textScale = 1;  // the desktop's text-scaling factor
    // Texts of message keys for the picture's language (key, text); keys without one show as keys.
    std::vector<std::pair<QString, QString>> messages;
};

QString themeName(ShotTheme theme);
bool isRtlLanguage(const QString& language);

// Where pictures go: $TOBRIX_SCREENSHOT_DIR, else <build>/screenshots.
QString screenshotRoot();

// Renders `content` (taken over and deleted) filling a window of the options' size, after layouts
// have settled; returns the picture.
QImage renderImage(QWidget* content, const ShotOptions& options);

// The desktop text-scaling factors every matrix is also rendered at (1.6 and 2.0).
const QList<qreal>& largeTextScales();

// The text-fit check of the last picture rendered: every text that does not fit its box.
QList<TextFitProblem> lastTextFitProblems();

// Renders and writes <root>/<suite>/<name>-<size>-<theme>-<language>.png; returns the file's path.
// Texts that do not fit are listed beside it in <same name>.fit.txt (no file when all fit).
QString renderShot(QWidget* content, const QString& suite, const QString& name, const ShotOptions& options);

// Builds the content once per combination and writes each picture, plus one contact sheet
// <name>-sheet.png with every combination in a labelled grid (quickest to look at). Returns the
// sheet's path.
using ContentBuilder = std::function<QWidget*()>;
QString renderMatrix(const QString& suite, const QString& name, const ContentBuilder& build,
                     const QList<ShotSize>& sizes = standardSizes(),
                     const QList<ShotTheme>& themes = {ShotTheme::light, ShotTheme::dark},
                     const QStringList& languages = {QStringLiteral("en"), QStringLiteral("de"),
                                                     QStringLiteral("ar"), QStringLiteral("ckb")});

}  // namespace tobrix::ui::shots
