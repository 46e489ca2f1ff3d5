#pragma once

// What an offline statement shows, before it is cut into pages: texts already translated, amounts
// already formatted, tones instead of colours. Plain values; nothing here knows pages or drawing.

#include <QList>
#include <QString>
#include <optional>

namespace tobrix::statement {

// The colour role of an amount or a cell, in this order.
enum class StatementTone { positive, negative, muted, plain };

QString toString(StatementTone tone);

struct StatementCell {
    QString text;
    StatementTone tone = StatementTone::plain;

    friend bool operator==(const StatementCell&, const StatementCell&) = default;
};

struct StatementRow {
    QList<StatementCell> cells;  // one per column, in column order

    friend bool operator==(const StatementRow&, const StatementRow&) = default;
};

struct StatementColumn {
    QString label;
    int flex = 1;             // the column's share of the table width
    bool endAligned = false;  // holds amounts: aligned to the line's end and kept left to right

    friend bool operator==(const StatementColumn&, const StatementColumn&) = default;
};

struct StatementTable {
    std::optional<QString> title;  // printed above the table
    QList<StatementColumn> columns;
    QList<StatementRow> rows;

    friend bool operator==(const StatementTable&, const StatementTable&) = default;
};

// A balance or total line.
struct StatementLine {
    QString label;
    QString value;  // a formatted amount
    StatementTone tone = StatementTone::plain;

    friend bool operator==(const StatementLine&, const StatementLine&) = default;
};

// A box of the stats row: a label over formatted values (at most two are shown).
struct StatementStat {
    QString label;
    QList<QString> lines;

    friend bool operator==(const StatementStat&, const StatementStat&) = default;
};

struct StatementDoc {
    bool rtl = false;
    QString title;
    QString subtitle;  // also the title of the PDF file
    QString generatedOn;
    QString footer;
    std::optional<QString> meta;
    std::optional<QString> periodLabel;  // present: the first page shows a period block
    std::optional<QString> periodValue;
    std::optional<QString> periodHint;
    QList<StatementStat> stats;
    QList<StatementLine> summary;
    QList<StatementTable> tables;
    std::optional<QString> totalLabel;
    QList<StatementLine> totals;
    std::optional<QString> totalNote;  // shown instead of lines when there are no totals
    QString emptyText;                 // shown in place of a table without rows

    friend bool operator==(const StatementDoc&, const StatementDoc&) = default;
};

}  // namespace tobrix::statement
