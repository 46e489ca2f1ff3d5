/*
 * Turns a friend, group or wallet ledger held as JSON into the bytes of a paginated PDF statement.
 * A render first flattens the data into one list of typed lines, then splits that list into pages
 * by line height, then paints each page over an optional letterhead. Fonts have to be registered
 * before the render that needs them, and renders run one at a time under a process-wide lock. The
 * friend figures are worked out by a free function that needs no canvas, so rows and balances can
 * be had without drawing.
 */
#include "server/src/statement_pdf.h"

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QSet>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "core/src/format/argument_error.h"
#include "core/src/format/money_format.h"
#include "core/src/rules/friend_stats.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "server/src/statement_canvas.h"

namespace tobrix::server {
namespace {

using core::Json;
using Kind = StatementInput::Kind;

// Layout lengths are in units of 1/300 inch and pass through mm(); font sizes go to the canvas in
// points instead.
constexpr int kDpi = 300;
constexpr double kSideMm = 16;
// The strip kept free for the footer above the bottom padding. paginate() and paintFooter() both
// subtract it, so changing it in one place only would let rows run into the footer.
constexpr double kFooterMm = 9;
constexpr double kPageWidthMm = 210;
constexpr double kPageHeightMm = 297;
constexpr int kNormal = 400;
constexpr int kDemiBold = 600;
constexpr int kBold = 700;
const QString kFontFamily = QStringLiteral("Vazirmatn");

// An inch is 25.4 mm, so mm(25.4) is 300 units and the page width mm(210) is about 2480.3.
double mm(double millimetres) {
    return millimetres * kDpi / 25.4;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A missing key and a value of another type, such as null, both give an empty string, so optional
// fields need no check at the call.
std::string str(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only JSON integers count: 1250 is read as 1250, while 12.5 or "1250" gives 0.
std::int64_t cents(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Texts of the asked language by message key, English where it has none, the key as a last resort.
class Texts {
  public:
    // Keeps a reference, so the input has to outlive this object.
    explicit Texts(const StatementInput& input) : input_(input) {}

    QString operator()(const std::string& key,
                       std::initializer_list<std::pair<const char*, QString>> args = {}) const {
        QString text = find(input_.texts, key);
        // Null is what find() returns for a miss, so it is null that sends the lookup on to the
        // next catalogue.
        if (text.isNull()) {
            text = find(input_.fallbackTexts, key);
        }
        if (text.isNull()) {
            text = qs(key);
        }
        // Each pair replaces every {name} in the text; a placeholder without a pair stays visible.
        for (const auto& [name, value] : args) {
            text.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
        }
        return text;
    }

  private:
    // Follows a dotted key through nested objects: "wallet.range.all" goes into "wallet", then
    // "range", then reads "all". A missing step, or a plain value where an object is needed, gives
    // a null string.
    static QString find(const Json& catalog, const std::string& key) {
        const Json* node = &catalog;
        std::size_t start = 0;
        while (node->is_object()) {
            const auto dot = key.find('.', start);
            const auto it =
                node->find(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (it == node->end()) {
                return {};
            }
            node = &*it;
            if (dot == std::string::npos) {
                // The last step has to be a string; a key that stops at a group of texts counts as
                // not found.
                return node->is_string() ? qs(node->get<std::string>()) : QString();
            }
            start = dot + 1;
        }
        return {};
    }

    const StatementInput& input_;
};

// One line of the document; the table's rows share their columns.
struct Line {
    // A new type needs a height in heightOf() and a case in paint(). Only header and row carry the
    // table across a page break in paginate().
    enum Type { title, subtitle, meta, gap, header, row, heading, total, note };
    Type type;
    // Rows and headers hold one cell per entry of columns(), in the same order; a total holds its
    // label and its amount; the other types with text use the first cell alone.
    QStringList cells;
    bool negative = false;  // a row or total whose amount goes against the user
};

// paginate(), render() and paint() all take heights from here, which keeps the page breaks in step
// with what is drawn.
double heightOf(Line::Type type) {
    switch (type) {
        case Line::title:
            return mm(13);
        case Line::subtitle:
            return mm(8);
        case Line::meta:
            return mm(5.5);
        case Line::gap:
            return mm(5);
        case Line::header:
            return mm(8);
        case Line::row:
            return mm(6.8);
        case Line::heading:
            return mm(10);
        case Line::total:
        case Line::note:
            return mm(6.8);
    }
    // Reached only by a value outside the enum.
    return mm(6);
}

// build() appends to lines_, so it is to be called once, before render(). The object keeps a
// reference to the input, which has to live as long.
class Document {
  public:
    explicit Document(const StatementInput& input) : input_(input), t_(input) {
        // One flag drives the canvas direction, the mirroring in text() and the isolate marks
        // around amounts, so another right-to-left locale has to be added here.
        rtl_ = input.locale == "ar" || input.locale == "ckb";
    }

    QString money(std::int64_t amount, const std::string& currency, bool signedText = false) const {
        QString text;
        try {
            text = core::formatMoney(amount, qs(input_.locale), qs(currency));
        } catch (const core::ArgumentError&) {
            // When the formatter rejects its arguments, the statement still gets an amount: 1234
            // in currency XYZ becomes "12.34 XYZ", with two decimals whatever the currency.
            text = QString::number(static_cast<double>(amount) / 100.0, 'f', 2) + QLatin1Char(' ') +
                   qs(currency);
        }
        // Zero gets no plus sign. The sign is added before the isolate marks below, so it stays
        // inside them, next to its number.
        if (signedText && amount > 0) {
            text.prepend(QLatin1Char('+'));
        }
        // Amounts keep their left-to-right order inside right-to-left text.
        return rtl_ ? QChar(0x2066) + text + QChar(0x2069) : text;
    }

    // Dates are written in the language itself (month names run right to left in Arabic).
    QString date(const std::string& iso) const {
        // UTC matches the day boundaries of window(), so the date printed on a wallet row is the
        // day it was filtered by.
        return core::formatDate(qs(iso), qs(input_.locale), core::FixedOffsetZone::utc());
    }

    // Per-currency amounts as one text, larger first as the ledger lists them.
    QString moneyList(const Json& list, const char* key, bool signedText) const {
        QStringList parts;
        // Nothing is sorted here; the text follows the order of the list.
        for (const Json& item : list) {
            parts.append(money(cents(item, key), str(item, "currency"), signedText));
        }
        return parts.join(QStringLiteral(", "));
    }

    void build() {
        lines_.push_back({Line::title, {t_("export.title")}});
        switch (input_.kind) {
            case Kind::friendPair:
                buildFriend();
                break;
            case Kind::group:
                buildGroup();
                break;
            case Kind::wallet:
                buildWallet();
                break;
        }
    }

    QByteArray render() {
        // Both sizes have to be set before paginate(), which needs the height, and before any
        // painting, which mirrors boxes by the width.
        width_ = mm(kPageWidthMm);
        height_ = mm(kPageHeightMm);
        StatementCanvas canvas(width_, height_, kDpi, rtl_);
        canvas.setInfo(t_("export.title"), QStringLiteral("Tobrix Wallet"));
        const QImage letterhead = QImage::fromData(input_.letterhead);
        const auto pages = paginate();
        for (std::size_t page = 0; page < pages.size(); ++page) {
            // The canvas starts on its first page, and paginate() gives at least one, so a new
            // page is begun only between pages.
            if (page > 0) {
                canvas.newPage();
            }
            // Empty or undecodable image data gives a null image, and the statement is then drawn
            // on blank pages. The letterhead goes first so that the text lies on top of it.
            if (!letterhead.isNull()) {
                canvas.drawImage(letterhead, QRectF(0, 0, width_, height_));
            }
            double y = mm(input_.padTopMm);
            for (const Line& line : pages[page]) {
                paint(canvas, line, y);
                y += heightOf(line.type);
            }
            paintFooter(canvas, page + 1, pages.size());
        }
        return canvas.finish();
    }

  private:
    // The columns of the entry table, as shares of the text width in reading order.
    std::vector<double> columns() const {
        // The shares add up to 1, and their number has to match the cells made by tableHeader()
        // and the row builders: four for a group, which also names the payer, three otherwise.
        if (input_.kind == Kind::group) {
            return {0.17, 0.41, 0.2, 0.22};
        }
        return {0.2, 0.55, 0.25};
    }

    void tableHeader() {
        QStringList cells = {t_("export.colDate"), t_("export.colDescription")};
        if (input_.kind == Kind::group) {
            cells.append(t_("export.colWho"));
        }
        cells.append(t_("export.colAmount"));
        // Kept as a member so that paginate() can repeat it on later pages.
        header_ = Line{Line::header, cells};
        lines_.push_back(header_);
    }

    void buildFriend() {
        const Json& detail = input_.detail;
        const Json& person = detail.value("friend", Json::object());
        lines_.push_back({Line::subtitle, {t_("export.subtitle", {{"name", qs(str(person, "name"))}})}});
        lines_.push_back({Line::meta, {input_.onlyOpen ? t_("export.filterSince") : t_("export.filterAll")}});
        lines_.push_back({Line::meta, {generatedOn()}});
        lines_.push_back({Line::gap, {}});

        const FriendStatementFigures figures = friendStatementFigures(detail, input_.onlyOpen);
        tableHeader();
        for (const auto& row : figures.rows) {
            const Json& a = row.entry;
            const bool settlement = str(a, "kind") == "settlement";
            const QString what =
                settlement ? (a.value("fromYou", false) ? t_("friends.youGave") : t_("friends.youGot"))
                           : qs(str(a, "description"));
            // The last argument turns the amount red when the entry counts against the user; the
            // date and the description keep the normal ink.
            lines_.push_back({Line::row,
                              {date(str(a, "occurredAt")), what, money(row.effect, row.currency, true)},
                              row.effect < 0});
        }
        if (figures.rows.empty()) {
            lines_.push_back({Line::note, {t_("export.empty")}});
        }
        lines_.push_back({Line::heading, {t_("export.total")}});
        const QString name = qs(str(person, "name"));
        for (const auto& [currency, sum] : figures.balances) {
            // friendStatementFigures() leaves out zero sums, so whatever is not positive here is
            // negative and the second label fits.
            const QString label = sum > 0 ? t_("friends.nameOwesYou", {{"name", name}})
                                          : t_("friends.youOweName", {{"name", name}});
            lines_.push_back({Line::total, {label, money(sum, currency, true)}, sum < 0});
        }
        if (figures.balances.empty()) {
            lines_.push_back({Line::note, {t_("export.settledAll")}});
        }
    }

    void buildGroup() {
        const Json& detail = input_.detail;
        const Json& group = detail.value("group", Json::object());
        lines_.push_back({Line::subtitle, {t_("export.groupSubtitle", {{"name", qs(str(group, "name"))}})}});
        lines_.push_back({Line::meta, {generatedOn()}});
        lines_.push_back({Line::gap, {}});
        tableHeader();
        int shown = 0;
        for (const Json& a : detail.value("activity", Json::array())) {
            const bool settlement = str(a, "kind") == "settlement";
            const QString what = settlement ? t_("groups.paymentLine", {{"from", qs(str(a, "payerName"))},
                                                                        {"to", qs(str(a, "toName"))}})
                                            : qs(str(a, "title"));
            // Group amounts are printed without a plus sign and the line is not marked negative,
            // since a row shows what was paid and not its effect on one member.
            lines_.push_back({Line::row,
                              {date(str(a, "occurredAt")), what, qs(str(a, "payerName")),
                               money(cents(a, "amountCents"), str(a, "currency"))}});
            ++shown;
        }
        if (shown == 0) {
            lines_.push_back({Line::note, {t_("export.empty")}});
        }
        lines_.push_back({Line::heading, {t_("groups.balances")}});
        bool any = false;
        for (const Json& m : detail.value("members", Json::array())) {
            const Json balances = m.value("balances", Json::array());
            // A member without balances gets no line; if that holds for all members, the note that
            // everything is settled takes the place of the list.
            if (balances.empty()) {
                continue;
            }
            any = true;
            // One cell may hold several currencies with different signs, so the line is not marked
            // negative.
            lines_.push_back({Line::total, {qs(str(m, "name")), moneyList(balances, "net", true)}});
        }
        if (!any) {
            lines_.push_back({Line::note, {t_("export.settledAll")}});
        }
        const Json spent = detail.value("totalSpentByCurrency", Json::array());
        if (!spent.empty()) {
            lines_.push_back({Line::heading, {t_("groups.totalSpent")}});
            for (const Json& s : spent) {
                lines_.push_back(
                    {Line::total, {qs(str(s, "currency")), money(cents(s, "cents"), str(s, "currency"))}});
            }
        }
    }

    // [from, to) in UTC days of the preset; nothing for the whole history.
    std::pair<std::optional<QDate>, std::optional<QDate>> window() const {
        // The current day comes from the input's clock value, not from the system, so the same
        // input gives the same window.
        const QDate today = QDateTime::fromMSecsSinceEpoch(input_.nowMs, Qt::UTC).date();
        const QDate first(today.year(), today.month(), 1);
        const std::string& r = input_.range;
        if (r == "days30") {
            // Today is one of the 30 days, hence 29 back: on 30 March the window starts on 1
            // March. It has no end, so entries dated after today are kept.
            return {today.addDays(-29), std::nullopt};
        }
        if (r == "days90") {
            return {today.addDays(-89), std::nullopt};
        }
        if (r == "today") {
            return {today, today.addDays(1)};
        }
        if (r == "week") {
            // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so Wednesday goes back 2 days
            // and Sunday 6.
            const QDate monday = today.addDays(1 - today.dayOfWeek());
            return {monday, monday.addDays(7)};
        }
        if (r == "month") {
            return {first, first.addMonths(1)};
        }
        if (r == "lastMonth") {
            // Counting from the first of the month avoids trouble with month lengths, and in
            // January this gives 1 December of the year before.
            return {first.addMonths(-1), first};
        }
        if (r == "year") {
            return {QDate(today.year(), 1, 1), QDate(today.year() + 1, 1, 1)};
        }
        if (r == "lastYear") {
            return {QDate(today.year() - 1, 1, 1), QDate(today.year(), 1, 1)};
        }
        if (r == "custom" && input_.from && input_.to) {
            const QDate from = QDate::fromString(qs(*input_.from), Qt::ISODate);
            const QDate to = QDate::fromString(qs(*input_.to), Qt::ISODate);
            if (from.isValid() && to.isValid()) {
                // The last day given is part of the period, so the exclusive end is the day after.
                // If either date is missing or unreadable, the whole history is used.
                return {from, to.addDays(1)};
            }
        }
        return {std::nullopt, std::nullopt};
    }

    QString periodLabel() const {
        // These names have to stay the same as the presets handled in window(); another name is
        // labelled "all", which is also how window() treats it.
        static const QSet<QString> presets = {"days30", "days90",    "today", "week",
                                              "month",  "lastMonth", "year",  "lastYear"};
        // For a custom range window() has a start only when both dates are valid, so the label
        // shows the dates only if they were really applied.
        if (input_.range == "custom" && input_.from && input_.to && window().first) {
            return date(*input_.from) + QStringLiteral(" – ") + date(*input_.to);
        }
        return t_("wallet.range." + (presets.contains(qs(input_.range)) ? input_.range : std::string("all")));
    }

    void buildWallet() {
        const Json& detail = input_.detail;
        const Json& wallet = detail.value("wallet", Json::object());
        lines_.push_back(
            {Line::subtitle, {t_("export.walletSubtitle", {{"name", qs(str(wallet, "name"))}})}});
        lines_.push_back({Line::meta, {t_("export.period") + QStringLiteral(": ") + periodLabel()}});
        lines_.push_back({Line::meta, {generatedOn()}});
        lines_.push_back({Line::gap, {}});
        tableHeader();
        const auto [from, to] = window();
        // The map orders the totals by currency code, not by size or first appearance.
        std::map<std::string, std::int64_t> net;
        int shown = 0;
        for (const Json& tx : detail.value("transactions", Json::array())) {
            if (tx.value("archived", false)) {
                continue;
            }
            const QDate day =
                QDateTime::fromString(qs(str(tx, "occurredAt")), Qt::ISODateWithMs).toUTC().date();
            // An entry whose date can't be read is left out as soon as the period has a bound, but
            // is kept in the whole history. The start day is included and the end day is not.
            if ((from && (!day.isValid() || day < *from)) || (to && (!day.isValid() || day >= *to))) {
                continue;
            }
            const bool income = str(tx, "direction") == "income";
            // Any direction other than "income" is counted as money going out: 500 becomes -500.
            const std::int64_t amount = income ? cents(tx, "amountCents") : -cents(tx, "amountCents");
            net[str(tx, "currency")] += amount;
            QString title = qs(str(tx, "note")).trimmed();
            // A note that is blank after trimming gives way to the category's text.
            if (title.isEmpty()) {
                title = t_("categories." + str(tx, "category"));
            }
            lines_.push_back({Line::row,
                              {date(str(tx, "occurredAt")), title, money(amount, str(tx, "currency"), true)},
                              amount < 0});
            ++shown;
        }
        if (shown == 0) {
            lines_.push_back({Line::note, {t_("export.empty")}});
        }
        lines_.push_back({Line::heading, {t_("export.walletTotal")}});
        const std::string walletCurrency = str(wallet, "currency");
        // Makes sure the wallet's own currency has a total, 0 if nothing was listed, and leaves a
        // sum that is already there unchanged.
        net.try_emplace(walletCurrency, 0);
        for (const auto& [currency, amount] : net) {
            // Other currencies that cancel out to zero are dropped.
            if (amount != 0 || currency == walletCurrency) {
                lines_.push_back({Line::total, {qs(currency), money(amount, currency, true)}, amount < 0});
            }
        }
    }

    QString generatedOn() const {
        return t_("export.generatedOn", {{"date", date(QDateTime::fromMSecsSinceEpoch(input_.nowMs, Qt::UTC)
                                                           .toString(Qt::ISODateWithMs)
                                                           .toStdString())}});
    }

    // The lines of each page; a table continued on a new page repeats its header.
    std::vector<std::vector<Line>> paginate() const {
        const double top = mm(input_.padTopMm);
        // Lines have to end above both the bottom padding and the footer strip.
        const double bottom = height_ - mm(input_.padBottomMm) - mm(kFooterMm);
        std::vector<std::vector<Line>> pages(1);
        double y = top;
        bool inTable = false;
        for (const Line& line : lines_) {
            // A header opens the table, rows keep it open, and any other line, such as a note or
            // heading, closes it.
            inTable = line.type == Line::header || (inTable && line.type == Line::row);
            const double h = heightOf(line.type);
            // The check for an empty page puts a line too tall for any page on the current one
            // instead of leaving a blank page before it.
            if (y + h > bottom && !pages.back().empty()) {
                pages.emplace_back();
                y = top;
                // Only a row brings the header along. A header that itself moves to the new page
                // would otherwise appear twice.
                if (inTable && line.type == Line::row) {
                    pages.back().push_back(header_);
                    y += heightOf(Line::header);
                }
            }
            pages.back().push_back(line);
            y += h;
        }
        return pages;
    }

    void font(StatementCanvas& c, double points, int weight = kNormal) const {
        c.setFont(kFontFamily, points, weight);
    }

    // Draws text in a box given in reading order: mirrored for right-to-left, aligned at its start or end.
    void text(StatementCanvas& c, double x, double y, double w, double h, const QString& s,
              bool atEnd) const {
        // On a page 1000 wide, a box at x 100 with width 200 moves to 700 in right-to-left text,
        // as far from the right edge as it was from the left.
        const double left = rtl_ ? width_ - x - w : x;
        // The canvas wants a physical side: the end is the right edge in left-to-right text and
        // the left edge in right-to-left text, and the start is the opposite.
        c.drawText(QRectF(left, y, w, h), s, atEnd != rtl_);
    }

    void paint(StatementCanvas& c, const Line& line, double y) const {
        const double x0 = mm(kSideMm);
        const double w = width_ - 2 * mm(kSideMm);
        const double h = heightOf(line.type);
        const QColor ink(0x1d, 0x23, 0x2b);
        const QColor muted(0x5f, 0x6b, 0x7a);
        const QColor negative(0xb4, 0x23, 0x18);
        // The canvas keeps its colour between calls, so each line starts again from the ink;
        // otherwise the red or grey of the line before would carry over.
        c.setColour(ink);
        switch (line.type) {
            case Line::gap:
                return;
            case Line::title:
                font(c, 20, kBold);
                text(c, x0, y, w, h, line.cells.value(0), false);
                return;
            case Line::subtitle:
                font(c, 13, kDemiBold);
                text(c, x0, y, w, h, line.cells.value(0), false);
                return;
            case Line::meta:
            case Line::note:
                c.setColour(muted);
                font(c, 9.5);
                text(c, x0, y, w, h, line.cells.value(0), false);
                return;
            case Line::heading:
                font(c, 11.5, kBold);
                // The heading leaves 2 mm of its 10 mm as space above the text, so paginate()
                // needs no separate gap line.
                text(c, x0, y + mm(2), w, h - mm(2), line.cells.value(0), false);
                return;
            case Line::total:
                font(c, 10);
                text(c, x0, y, w * 0.5, h, line.cells.value(0), false);
                font(c, 10, kDemiBold);
                if (line.negative) {
                    c.setColour(negative);
                }
                text(c, x0 + w * 0.5, y, w * 0.5, h, line.cells.value(1), true);
                return;
            case Line::header:
            case Line::row: {
                const bool header = line.type == Line::header;
                font(c, header ? 9 : 9.5, header ? kBold : kNormal);
                if (header) {
                    c.setColour(muted);
                }
                const auto shares = columns();
                double x = x0;
                for (std::size_t i = 0; i < shares.size(); ++i) {
                    const double cw = w * shares[i];
                    const bool last = i + 1 == shares.size();
                    if (last && line.negative) {
                        // Set just before the last cell, which holds the amount, so the cells
                        // already drawn keep the normal ink.
                        c.setColour(negative);
                    }
                    // A margin of 1 mm on each side keeps neighbouring columns apart. value()
                    // gives an empty string for a missing cell, so a short row leaves a blank and
                    // doesn't fail.
                    text(c, x + mm(1), y, cw - mm(2), h, line.cells.value(static_cast<qsizetype>(i)), last);
                    x += cw;
                }
                c.drawLine(QPointF(x0, y + h), QPointF(x0 + w, y + h),
                           header ? muted : QColor(0xdd, 0xe1, 0xe6), header ? mm(0.3) : mm(0.15));
                return;
            }
        }
    }

    void paintFooter(StatementCanvas& c, std::size_t page, std::size_t pages) const {
        const double x0 = mm(kSideMm);
        const double w = width_ - 2 * mm(kSideMm);
        // The rule lies 2 mm below the limit used by paginate(). The text box starts 1 mm further
        // down and is 6 mm high, so it ends at 9 mm, exactly where the footer strip does.
        const double y = height_ - mm(input_.padBottomMm) - mm(kFooterMm) + mm(2);
        c.drawLine(QPointF(x0, y), QPointF(x0 + w, y), QColor(0xdd, 0xe1, 0xe6), mm(0.15));
        c.setColour(QColor(0x5f, 0x6b, 0x7a));
        font(c, 8.5);
        text(c, x0, y + mm(1), w * 0.7, mm(6), t_("export.footer"), false);
        const QString number = QStringLiteral("%1 / %2").arg(page).arg(pages);
        // The isolate marks keep "2 / 5" from being read as "5 / 2" in right-to-left text.
        text(c, x0 + w * 0.7, y + mm(1), w * 0.3, mm(6),
             rtl_ ? QChar(0x2066) + number + QChar(0x2069) : number, true);
    }

    const StatementInput& input_;
    Texts t_;
    bool rtl_ = false;
    std::vector<Line> lines_;
    // Filled by tableHeader(); paginate() reads it only once a header line has been seen.
    Line header_{Line::header, {}};
    double width_ = 0;
    double height_ = 0;
};

std::mutex renderMutex;

}  // namespace

// Fonts reach only canvases drawn later, so this belongs before the first renderStatement() call.
void registerStatementFonts(const std::string& fontDir) {
    addCanvasFonts(fontDir);
}

// Gives the rows to show, in the order of the activity list, and one balance per currency over
// just those rows. With onlyOpen the rows are limited to the ids that core::friendCycleStats()
// reports as open.
FriendStatementFigures friendStatementFigures(const Json& detail, bool onlyOpen) {
    const Json activity = detail.value("activity", Json::array());
    QSet<QString> open;
    if (onlyOpen) {
        // The cycle rules work on typed entries, so the whole activity is converted first; the
        // rows below are still made from the JSON and matched by id.
        QList<core::FriendEntryPtr> entries;
        for (const Json& a : activity) {
            if (str(a, "kind") == "settlement") {
                entries.append(std::make_shared<core::FriendSettlementEntry>(
                    qs(str(a, "id")), qs(str(a, "currency")), cents(a, "amountCents"),
                    qs(str(a, "occurredAt")), a.value("fromYou", false)));
            } else {
                entries.append(std::make_shared<core::FriendExpenseEntry>(
                    qs(str(a, "id")), qs(str(a, "currency")), cents(a, "amountCents"),
                    qs(str(a, "occurredAt")), a.value("paidByYou", false), cents(a, "youOwe")));
            }
        }
        open = core::friendCycleStats(entries, core::FixedOffsetZone::utc()).openIds;
    }
    FriendStatementFigures out;
    std::vector<std::pair<std::string, std::int64_t>> sums;  // first-listed order
    for (const Json& a : activity) {
        if (onlyOpen && !open.contains(qs(str(a, "id")))) {
            continue;
        }
        const std::int64_t amount = cents(a, "amountCents");
        // A positive effect is in the user's favour. A settlement counts as plus when the user
        // paid and minus when the friend did, while an expense takes "youOwe" with its sign as it
        // stands. An expense of 1500 followed by 1500 from the friend gives 1500 - 1500 = 0.
        const std::int64_t effect = str(a, "kind") == "settlement"
                                        ? (a.value("fromYou", false) ? amount : -amount)
                                        : cents(a, "youOwe");
        const std::string currency = str(a, "currency");
        out.rows.push_back({a, currency, effect});
        // A search through a vector, not a map, keeps the currencies in the order they first
        // appear, which later decides ties.
        auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == currency; });
        if (it == sums.end()) {
            sums.emplace_back(currency, effect);
        } else {
            it->second += effect;
        }
    }
    for (const auto& s : sums) {
        // A settled currency has no balance but its rows remain, so the balances can be empty
        // while the rows are not.
        if (s.second != 0) {
            out.balances.push_back(s);
        }
    }
    // Sorts by size without regard to sign or currency, and equal sizes keep their order: 300,
    // -500, 500 becomes -500, 500, 300.
    std::stable_sort(out.balances.begin(), out.balances.end(), [](const auto& a, const auto& b) {
        return (a.second < 0 ? -a.second : a.second) > (b.second < 0 ? -b.second : b.second);
    });
    return out;
}

QByteArray renderStatement(const StatementInput& input) {
    // The font map is shared by the process: one statement at a time.
    std::lock_guard lock(renderMutex);
    // The document only refers to the input, which is fine here because it is gone before this
    // call returns.
    Document document(input);
    document.build();
    return document.render();
}

}  // namespace tobrix::server
