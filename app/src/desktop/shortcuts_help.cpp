/*
 * Builds the sheet that lists the keyboard shortcuts. shortcutGroups turns commands and fixed key
 * names into rows of finished text, ShortcutsHelpBody lays them out as headings, labels and chips,
 * and showShortcutsHelp opens the sheet and waits for its result. Command rows take keys and
 * labels from AppCommandInfo, so they follow changes there, while the rows for lists and forms are
 * written out by hand. The texts are made once per opening, so an open sheet keeps its wording.
 */
#include "app/src/desktop/shortcuts_help.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/theme/theme.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::app {

namespace {

const QString kKeySeparator = QStringLiteral("  \u00B7  ");

// The keys of a row in a small bordered chip, always left to right.
class KeyChip final : public QWidget {
  public:
    KeyChip(const QString& keys, QWidget* parent) : QWidget(parent), keys_(keys) {
        setLayoutDirection(Qt::LeftToRight);
        QFont f = font();
        // Nine tenths of the inherited size, so 10 pt becomes 9 pt. It is set on the widget itself
        // so that sizeHint measures with the same font that paintEvent draws with.
        f.setPointSizeF(f.pointSizeF() * 0.9);
        setFont(f);
        // Fixed both ways: the layout keeps the chip at its size hint and leaves spare width to
        // the label.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // Keys 40 wide in a font 16 high give a chip of 56 by 22.
        return {fm.horizontalAdvance(keys_) + 2 * kPadX, fm.height() + 2 * kPadY};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // find may return null, and the chip then takes its colours from the widget palette.
        const ui::TobrixTheme* theme = ui::TobrixTheme::find(this);
        const QColor border = theme ? theme->tokens().borderStrong : palette().color(QPalette::Mid);
        const QColor fill = theme ? theme->tokens().surfaceLow : palette().color(QPalette::Base);
        const QColor text = theme ? theme->tokens().textSecondary : palette().color(QPalette::Text);
        QPainterPath path;
        // A pen of width 1 is centred on the path. The inset of half a pixel keeps the whole
        // stroke inside the widget: at width 56 the path runs from 0.5 to 55.5 and the stroke
        // covers 0 to 56.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, fill);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
        p.setPen(text);
        QTextOption option(Qt::AlignCenter);
        // Fixes the direction for the text itself, so a right-to-left language does not reorder
        // the keys.
        option.setTextDirection(Qt::LeftToRight);
        p.drawText(QRectF(rect()), keys_, option);
    }

  private:
    static constexpr int kPadX = 8;
    static constexpr int kPadY = 3;
    QString keys_;
};

ShortcutRow commandRow(AppCommand command, const l10n::Strings& strings, KeyPlatform platform) {
    return {commandKeysText(command, platform), AppCommandInfo::label(command, strings)};
}

}  // namespace

QString commandKeysText(AppCommand command, KeyPlatform platform) {
    QStringList parts;
    // A command without a main shortcut starts with its alternates, and one with neither yields an
    // empty text.
    if (const auto keys = AppCommandInfo::shortcut(command)) {
        parts << shortcutLabel(*keys, platform);
    }
    for (const KeyCombo& keys : AppCommandInfo::alternates(command)) {
        parts << shortcutLabel(keys, platform);
    }
    return parts.join(kKeySeparator);
}

QVector<ShortcutGroup> shortcutGroups(const l10n::Strings& s, KeyPlatform platform) {
    using C = AppCommand;
    // Rows come out in the order the commands are listed, which is the order on the sheet.
    const auto rows = [&](std::initializer_list<C> commands) {
        QVector<ShortcutRow> out;
        for (C c : commands) {
            out.push_back(commandRow(c, s, platform));
        }
        return out;
    };
    KeyCombo enter;
    enter.key = Qt::Key_Return;
    // This combination and the next belong to no command row, but they go through shortcutLabel
    // too, so they are spelled for the platform like the others.
    KeyCombo shiftF10;
    shiftF10.key = Qt::Key_F10;
    shiftF10.shift = true;
    KeyCombo shiftTab;
    shiftTab.key = Qt::Key_Tab;
    shiftTab.shift = true;
    // Each handwritten row gives the keys first and the label second, following the field order of
    // ShortcutRow. Both are QString, so a swapped pair would still compile. Single key names such
    // as "Esc" are literals and stay untranslated.
    return {
        {s.desktopShortcutsCreate(),
         rows({C::newExpense, C::newWalletEntry, C::newReceipt, C::joinWithCode, C::exportPdf})},
        {s.desktopShortcutsGoTo(),
         rows({C::dashboard, C::friends, C::wallet, C::receipts, C::settings, C::back})},
        {s.desktopShortcutsScreen(),
         rows({C::search, C::refresh, C::assistant, C::toggleSidebar, C::shortcutsHelp})},
        {s.desktopShortcutsLists(),
         {{QStringLiteral("Up") + kKeySeparator + QStringLiteral("Down"), s.desktopKeyMoveRows()},
          {QStringLiteral("Enter"), s.desktopKeyOpenRow()},
          {QStringLiteral("Del"), s.desktopKeyDeleteRow()},
          {QStringLiteral("Menu") + kKeySeparator + shortcutLabel(shiftF10, platform),
           s.desktopKeyRowMenu()}}},
        {s.desktopShortcutsForms(),
         {{QStringLiteral("Tab"), s.desktopKeyNextField()},
          {shortcutLabel(shiftTab, platform), s.desktopKeyPrevField()},
          {QStringLiteral("Enter"), s.desktopKeySave()},
          {shortcutLabel(cmd(Qt::Key_Return), platform), s.desktopKeySaveLong()},
          {QStringLiteral("Esc"), s.desktopKeyClose()}}},
    };
}

ShortcutsHelpBody::ShortcutsHelpBody(QVector<ShortcutGroup> groups, QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)) {
    setObjectName(QStringLiteral("shortcutsHelp"));
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The parameter has been moved from by now, so the loop must read the member. as_const keeps
    // the range loop from detaching the vector.
    for (const ShortcutGroup& group : std::as_const(groups_)) {
        auto* block = new QVBoxLayout();
        block->setSpacing(6);
        auto* title = new ui::TextLabel(group.title, type.headline, this);
        title->setAccessibleName(group.title);
        title->setHeading(true);
        block->addWidget(title);
        for (const ShortcutRow& row : group.rows) {
            auto* line = new QWidget(this);
            // The chip paints its keys itself and sets no accessible name, so the row speaks for
            // both parts, for example "Search: Ctrl+F".
            line->setAccessibleName(row.label + QStringLiteral(": ") + row.keys);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(12);
            auto* label = new ui::TextLabel(row.label, type.body, line);
            // A long label grows downwards instead of pressing on the chip.
            label->setWordWrap(true);
            h->addWidget(label, 1);
            h->addWidget(new KeyChip(row.keys, line), 0, Qt::AlignVCenter);
            block->addWidget(line);
        }
        column->addLayout(block);
    }
}

namespace {

// Outside the coroutine: g++ 12 garbles lambdas with captures made inside one.
ui::OverlayResult openShortcutsSheet(QWidget* context) {
    const l10n::Strings strings = l10n::StringsScope::of(context);
    ui::SheetOptions options;
    options.title = strings.desktopShortcutsTitle();
    const QVector<ShortcutGroup> groups = shortcutGroups(strings);
    // The builder holds its own copy of the groups, so it does not depend on the locals of this
    // function, whenever the sheet calls it.
    ui::AdaptiveSheet* sheet = ui::openAdaptiveSheet(
        context, [groups](QWidget* parent) { return new ShortcutsHelpBody(groups, parent); },
        std::move(options));
    return sheet->result();
}

}  // namespace

QCoro::Task<> showShortcutsHelp(QWidget* context) {
    // A QCoro task starts at once, so the sheet is opened before the caller gets the task back.
    // Neither the sheet nor `context` is touched after the wait, when either may be gone.
    const ui::OverlayResult result = openShortcutsSheet(context);
    co_await result;
}

}  // namespace tobrix::app
