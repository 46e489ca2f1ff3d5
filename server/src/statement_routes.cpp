// Statements as PDF files, rendered from the ledger on the caller's letterhead and margins.
#include <QGuiApplication>
#include <string>

#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/statement_pdf.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

// An absent parameter gives nullopt, while a present but empty one, as in "?from=", gives an empty
// string, so the value_or() defaults apply just to absent ones.
std::optional<std::string> statementParam(const Call& c, const char* key) {
    if (!c.req.has_param(key)) {
        return std::nullopt;
    }
    return c.req.get_param_value(key);
}

// The bytes of a stored "data:image/...;base64," letterhead; empty when unreadable.
QByteArray letterheadBytes(const std::string& dataUri) {
    const auto comma = dataUri.find(',');
    if (comma == std::string::npos) {
        return {};
    }
    // Aborting on a bad character turns a damaged letterhead into no letterhead; the default
    // decoding would skip the character and yield other bytes.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(dataUri.substr(comma + 1)),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

// The user's turn to have a statement drawn, held while it is.
class StatementTurn {
  public:
    // A throw from refuse() leaves the constructor before the object exists, so the destructor
    // does not run and the turn held by the earlier request is not given back.
    StatementTurn(OnePerUser& turns, const std::string& userId) : turns_(turns), userId_(userId) {
        if (!turns_.take(userId_)) {
            refuse(429, "tooManyRequests", "Your last statement is still being drawn");
        }
    }
    ~StatementTurn() { turns_.give(userId_); }
    StatementTurn(const StatementTurn&) = delete;
    StatementTurn& operator=(const StatementTurn&) = delete;

  private:
    OnePerUser& turns_;
    std::string userId_;
};

}  // namespace

void statementPdf(Call& c) {
    // Declared first, so the turn is given back last, after the PDF has been handed to the
    // response, and also when something below throws.
    const StatementTurn turn(c.server.statementTurns(), c.me);
    const std::string kind = c.param(1);
    const std::string id = c.param(2);
    StatementInput in;
    // The same rights as the detail screens: 404 for unknown, 403 for strangers.
    if (kind == "friends") {
        in.kind = StatementInput::Kind::friendPair;
        in.detail = ledger::friendDetailData(c.store, c.me, id, c.now);
        in.onlyOpen = statementParam(c, "filter") == std::optional<std::string>("since");
    } else if (kind == "groups") {
        in.kind = StatementInput::Kind::group;
        in.detail = ledger::groupDetailData(c.store, c.me, id);
    } else {
        in.kind = StatementInput::Kind::wallet;
        in.detail = ledger::walletDetailData(c.store, c.me, id, c.now);
        in.range = statementParam(c, "range").value_or("all");
        in.from = statementParam(c, "from");
        in.to = statementParam(c, "to");
    }
    // Drawing needs Qt's GUI application object. The test stands after the ledger calls, so a
    // refusal from those comes first.
    if (QGuiApplication::instance() == nullptr) {
        refuse(503, "unavailable", "Statements are rendered only by the server program");
    }
    const std::string locale = statementParam(c, "locale").value_or("en");
    // Other values fall back to English: "fr" becomes "en", which also leaves the fallback catalog
    // empty, because the texts already are the English ones.
    in.locale = locale == "de" || locale == "ar" || locale == "ckb" ? locale : "en";
    in.texts = catalogFor(c.server, in.locale);
    in.fallbackTexts = in.locale == "en" ? Json::object() : catalogFor(c.server, "en");
    const auto settings = c.store.query(
        "SELECT u.pdf_pad_top, u.pdf_pad_bottom, b.data_uri FROM users u"
        " LEFT JOIN pdf_backgrounds b ON b.user_id = u.id WHERE u.id = ?",
        {c.me});
    // With no row the defaults of StatementInput stay, 22 mm each. Stored margins are held to 6 to
    // 80 mm, so 3 becomes 6 and 200 becomes 80. The LEFT JOIN still returns the margins when no
    // letterhead is stored.
    if (!settings.empty()) {
        in.padTopMm = static_cast<int>(std::clamp<std::int64_t>(integer(settings[0][0]), 6, 80));
        in.padBottomMm = static_cast<int>(std::clamp<std::int64_t>(integer(settings[0][1]), 6, 80));
        if (const auto uri = optText(settings[0][2])) {
            in.letterhead = letterheadBytes(*uri);
        }
    }
    in.nowMs = c.now;
    const QByteArray pdf = renderStatement(in);
    c.res.set_header("Cache-Control", "private, no-store");
    c.sendFile(pdf.toStdString(), "application/pdf");
}

}  // namespace tobrix::server
