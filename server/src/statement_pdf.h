#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>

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

// An A4 PDF of the statement, its text layer in logical order; renders one statement at a time.
QByteArray renderStatement(const StatementInput& input);

// Adds the bundled fonts before the first statement, so that Arabic script is shaped whatever the
// system has.
void registerStatementFonts(const std::string& fontDir);

}  // namespace tobrix::server
