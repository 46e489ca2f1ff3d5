// The receipt library: stand-alone receipts of one user, each with an optional stored file.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <optional>
#include <regex>
#include <string>

#include "api/src/dto/requests_records.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

// Page size when a request names none; readLimit refuses sizes above kMaxLimit. The texts of the
// refusals spell out 100 and 500, so they have to change along with these constants.
constexpr int kDefaultLimit = 24;
constexpr int kMaxLimit = 100;
constexpr std::size_t kMaxTextLength = 500;

// The order is a contract: cardOf reads these columns by position, and listReceipts takes the id
// from 0 and the date from 5 for its cursor. Add new columns at the end.
const char* const kCardColumns =
    "id, merchant, note, amount_cents, currency, receipt_date, file_key, file_mime, thumb_key, "
    "legacy_image_url";

[[noreturn]] void badParameter(const std::string& message) {
    refuse(400, "invalid", message);
}

// Blank texts are none on the wire.
Json textOrNull(const SqlValue& value) {
    const std::string t = text(value);
    return t.empty() ? Json(nullptr) : Json(t);
}

// Expects a row selected with kCardColumns. The file and thumbnail keys stay on the server; the
// client only learns whether they are set.
Json cardOf(const SqlRow& row) {
    Json card = Json::object();
    card["id"] = text(row[0]);
    card["merchant"] = textOrNull(row[1]);
    card["note"] = textOrNull(row[2]);
    // An amount left out at creation is stored as null, so the variant is asked for its type
    // before the integer is read.
    card["amountCents"] =
        std::holds_alternative<std::int64_t>(row[3]) ? Json(integer(row[3])) : Json(nullptr);
    card["currency"] = text(row[4]);
    card["date"] = text(row[5]);
    card["fileMime"] = jsonOrNull(row[7]);
    card["hasFile"] = optText(row[6]).has_value();
    card["hasThumb"] = optText(row[8]).has_value();
    card["legacyImageUrl"] = jsonOrNull(row[9]);
    return card;
}

// The caller's receipt; a foreign or unknown one is 404 alike, so no id leaks.
SqlRow ownReceipt(Call& c, const std::string& id) {
    auto rows = c.store.query(
        std::string("SELECT ") + kCardColumns + " FROM receipts WHERE id = ? AND owner_id = ?", {id, c.me});
    if (rows.empty()) {
        refuse(404, "notFound", "No such receipt");
    }
    return std::move(rows[0]);
}

// The stored type of one of the caller's uploads, or 403 "notOwn".
std::string ownUploadMime(Call& c, const std::string& key) {
    const auto rows = c.store.query("SELECT mime FROM files WHERE key = ? AND owner_id = ?", {key, c.me});
    if (rows.empty()) {
        refuse(403, "notOwn", "The file is not one of your uploads");
    }
    return text(rows[0][0]);
}

// Trims before measuring, so blanks around the text don't count towards the limit. An empty text
// passes, is stored as empty and comes out as null in the card.
std::string checkedText(const QString& raw, const char* key) {
    std::string value = trimmed(utf8(raw));
    if (utf16Length(value) > kMaxTextLength) {
        invalid(std::string(key) + " may have at most 500 characters");
    }
    return value;
}

// The cursor is the last card of a page, (date, id), opaque to the client: a receipt added later
// does not move the pages that follow.
std::string cursorOf(const std::string& date, const std::string& id) {
    // The newline parts the two values for readCursor, which splits at the first one, so the date
    // must not contain any. The URL alphabet without padding lets the cursor stand in a query
    // string unescaped.
    return QByteArray::fromStdString(date + "\n" + id)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::pair<std::string, std::string> readCursor(const std::string& cursor) {
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(cursor),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    const std::string plain = decoded ? decoded.decoded.toStdString() : std::string();
    const auto split = plain.find('\n');
    // Both halves must be non-empty: "\nabc" fails with split 0, and "abc\n" fails because split +
    // 1 is 4, the whole size.
    if (!decoded || split == std::string::npos || split == 0 || split + 1 == plain.size()) {
        badParameter("cursor is not one this server gave");
    }
    return {plain.substr(0, split), plain.substr(split + 1)};
}

int readLimit(const httplib::Request& req) {
    if (!req.has_param("limit")) {
        return kDefaultLimit;
    }
    static const std::regex digits("^[0-9]{1,3}$");
    const std::string raw = req.get_param_value("limit");
    // Three digits at most keep std::stoi from overflowing. Everything else, such as "", "-5" or
    // "1000", becomes 0 and fails the range check below, while "101" is parsed and fails on the
    // maximum.
    const int limit = std::regex_match(raw, digits) ? std::stoi(raw) : 0;
    if (limit < 1 || limit > kMaxLimit) {
        badParameter("limit must be a number from 1 to 100");
    }
    return limit;
}

ChangeEvent receiptChanged(const std::string& actor, const std::string& id) {
    return ChangeEvent{"receipt.changed", std::nullopt, std::nullopt, actor, std::string("receipt"), id};
}

}  // namespace

// Makes texts comparable regardless of accents and case: decomposition splits "é" into "e" and a
// combining mark, the mark is dropped, and "Café" ends as "cafe". createReceipt stores the result
// and listReceipts folds the query alike, so a change here leaves stored rows folded the old way
// until they are rewritten.
std::string searchFold(const std::string& text) {
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            out.append(c);
        }
    }
    return out.toCaseFolded().toStdString();
}

// The client chooses the id, which makes a retry harmless: the first call inserts and answers 201,
// a repeat by the same owner answers 200 with the stored receipt, even if the new body differs.
// The body is checked in full either way.
void createReceipt(Call& c) {
    const auto in = c.body<api::ReceiptCreate>();
    const std::string id = ledger::cleanId(utf8(in.id()));
    const std::string merchant = checkedText(in.merchant(), "merchant");
    const std::string note = checkedText(in.note(), "note");
    const auto amount = in.amountCents();
    if (amount) {
        ledger::positiveCents(*amount);
    }
    const std::string currency = ledger::cleanCurrency(utf8(in.currency()));
    // Kept in one notation, so that dates order as texts.
    const std::string givenDate = ledger::cleanDate(utf8(in.receiptDate()), "receiptDate");
    // The result is dereferenced unchecked, so this relies on cleanDate letting through only what
    // parseJsDate can read.
    const std::string date =
        isoMillis(*core::parseJsDate(QString::fromStdString(givenDate), core::FixedOffsetZone::utc()));
    const auto fileKey = utf8(in.fileKey());
    const auto thumbKey = utf8(in.thumbKey());
    // serveReceiptFile looks at the file key first and answers 404 without one, so a thumbnail
    // alone could not be served.
    if (thumbKey && !fileKey) {
        invalid("thumbKey needs a fileKey");
    }
    // Each file key must be an upload of the caller; the type kept is the one the upload showed.
    std::optional<std::string> fileMime;
    if (fileKey) {
        fileMime = ownUploadMime(c, *fileKey);
    }
    if (thumbKey) {
        // Called only for its ownership check; the thumbnail's type is not kept.
        ownUploadMime(c, *thumbKey);
    }
    // Look-up and insert share one transaction, so the answer about the id still holds when the
    // row is written.
    const bool fresh = c.store.transaction([&] {
        const auto existing = c.store.query("SELECT owner_id FROM receipts WHERE id = ?", {id});
        if (!existing.empty()) {
            if (text(existing[0][0]) != c.me) {
                refuse(409, "idTaken", "This id belongs to someone else");
            }
            return false;  // a repeat changes nothing
        }
        // The search column joins merchant and note with a newline, so "bart" does not match
        // merchant "Bar" with note "Tab".
        c.store.exec(
            "INSERT INTO receipts (id, owner_id, merchant, note, amount_cents, currency, receipt_date, "
            "file_key,"
            " file_mime, file_name, thumb_key, search, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?)",
            {id, c.me, merchant, note, amount ? SqlValue(*amount) : SqlValue(nullptr), currency, date,
             orNull(fileKey), orNull(fileMime), orNull(utf8(in.fileName())), orNull(thumbKey),
             searchFold(merchant + "\n" + note), SqlValue(c.now)});
        return true;
    });
    if (fresh) {
        c.publish({c.me}, receiptChanged(c.me, id));
    }
    c.reply(cardOf(ownReceipt(c, id)), fresh ? 201 : 200);
}

// Pages by position in the sort order rather than by offset. Conditions are appended to the SQL as
// needed, and each must add its arguments in the same order as its placeholders.
void listReceipts(Call& c) {
    const int limit = readLimit(c.req);
    std::string sql = std::string("SELECT ") + kCardColumns + " FROM receipts WHERE owner_id = ?";
    std::vector<SqlValue> args = {c.me};
    if (const std::string cursor = c.req.get_param_value("cursor"); !cursor.empty()) {
        const auto [date, id] = readCursor(cursor);
        // Mirrors the ORDER BY below, and the two must change together. After a last card with
        // date D and id "b", the next page starts with the same date and a smaller id, such as
        // "a", then goes on to earlier dates.
        sql += " AND (receipt_date < ? OR (receipt_date = ? AND id < ?))";
        args.insert(args.end(), {date, date, id});
    }
    if (const std::string q = searchFold(trimmed(c.req.get_param_value("q"))); !q.empty()) {
        // instr compares literally, so "%" and "_" in a query are ordinary characters, unlike with
        // LIKE.
        sql += " AND instr(search, ?) > 0";
        args.emplace_back(q);
    }
    sql += " ORDER BY receipt_date DESC, id DESC LIMIT ?";
    // One row more than asked for tells whether another page exists: with limit 24, a 25th row is
    // fetched but not shown, and the cursor is made from the 24th.
    args.emplace_back(static_cast<std::int64_t>(limit + 1));
    const auto rows = c.store.query(sql, args);
    const auto shown = std::min(rows.size(), static_cast<std::size_t>(limit));
    Json items = Json::array();
    for (std::size_t i = 0; i < shown; ++i) {
        items.push_back(cardOf(rows[i]));
    }
    Json page = Json::object();
    page["items"] = std::move(items);
    // More rows than shown means shown equals limit, which is at least 1, so shown - 1 is a valid
    // index. An empty result takes the null branch.
    page["nextCursor"] = rows.size() > shown
                             ? Json(cursorOf(text(rows[shown - 1][5]), text(rows[shown - 1][0])))
                             : Json(nullptr);
    c.reply(std::move(page));
}

void getReceipt(Call& c) {
    c.reply(cardOf(ownReceipt(c, c.param(1))));
}

void deleteReceipt(Call& c) {
    const std::string id = c.param(1);
    c.store.transaction([&] {
        // Called for its 404: deleting an unknown or already deleted receipt stops here, and no
        // change event goes out.
        ownReceipt(c, id);
        c.store.exec("DELETE FROM receipts WHERE id = ? AND owner_id = ?", {id, c.me});
    });
    // Its files are left to the sweep of unreferenced uploads.
    c.publish({c.me}, receiptChanged(c.me, id));
    c.ok();
}

void serveReceiptFile(Call& c) {
    const auto rows = c.store.query("SELECT file_key, thumb_key FROM receipts WHERE id = ? AND owner_id = ?",
                                    {c.param(1), c.me});
    const auto fileKey = rows.empty() ? std::nullopt : optText(rows[0][0]);
    // A missing receipt, a foreign one and one without a file all get the same answer. Past this
    // check rows is known to hold a row, which the thumbnail look-up needs.
    if (!fileKey) {
        refuse(404, "notFound", "No such file");
    }
    // Without a thumbnail the full file stands in for it.
    const auto thumbKey = optText(rows[0][1]);
    // sendStoredFile runs only if a thumbnail was asked for and is recorded; when it returns
    // false, control falls through to the full file.
    if (c.req.get_param_value("thumb") == "1" && thumbKey && sendStoredFile(c, *thumbKey)) {
        return;
    }
    if (!sendStoredFile(c, *fileKey)) {
        refuse(404, "notFound", "No such file");
    }
}

}  // namespace tobrix::server
