#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::server {

// What a statement shows and how it looks. `detail` is the detail endpoint's answer for the
// friend, group or wallet; `texts` the message catalog of the asked language (English filling gaps).
struct StatementInput {
    enum class Kind { friendPair, group, wallet };
    Kind kind = Kind::friendPair;
    core::Json detail;
    core::Json texts;
    core::Json fallbackTexts;
    std::string locale = "en";
    // Friend statements: every entry, or only those since the two were last even.
    bool onlyOpen = false;
    // Wallet statements: a preset name (unknown names cover everything) and a custom range's days.
    std::string range = "all";
    std::optional<std::string> from;
    std::optional<std::string> to;
    // The caller's margins in millimetres and letterhead (PNG or JPEG bytes, empty for none).
    int padTopMm = 22;
    int padBottomMm = 22;
    QByteArray letterhead;
    std::int64_t nowMs = 0;
};

// The figures of a friend statement: the listed entries with what each changes in the balance
// (positive: the friend owes the user more), and the balance lines, the sums of those changes per
// currency, zero sums dropped, the largest first (equal sums in the order first listed).
struct FriendStatementFigures {
    struct Row {
        core::Json entry;
        std::string currency;
        std::int64_t effect = 0;
    };
    std::vector<Row> rows;
    std::vector<std::pair<std::string, std::int64_t>> balances;
};
// `detail` is the friend detail answer; onlyOpen keeps the entries since the two were last even.
FriendStatementFigures friendStatementFigures(const core::Json& detail, bool onlyOpen);

// An A4 PDF of the statement, its text layer in logical order; renders one statement at a time.
QByteArray renderStatement(const StatementInput& input);

// Adds the bundled fonts before the first statement, so that Arabic script is shaped whatever the
// system has.
void registerStatementFonts(const std::string& fontDir);

}  // namespace tobrix::server
