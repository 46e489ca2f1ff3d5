/*
 * Fills a store with invented data to show the service with, and hands out the passwords for it.
 * One seeder makes the demo account with friends, groups, expenses, wallets and comments; the
 * other makes an admin, a crowd of users and, if the demo account is already there, its receipts.
 * The demo has to be seeded first, because the admin seeder finds its entries by their texts and
 * does nothing on a second run. Both take an existing email as the sign that the work is done. A
 * password is returned once in plain text, and the store gets only its hash.
 */
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include "core/src/util/uuid.h"
#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/util.h"

namespace tobrix::server::ledger {
namespace {

// 64-bit because the seeders multiply it by up to 260 days, far beyond the range of a 32-bit int.
constexpr std::int64_t kDemoDayMs = 24LL * 60 * 60 * 1000;
// Both seeders recognise the demo account by this address. With a different value an existing demo
// would go unnoticed and a second one would be made beside it.
const char* kDemoEmail = "demo@tobrix.test";

// Ids are random and differ on each seed, which is why later updates look rows up by name and text
// instead of by a fixed id.
std::string newId() {
    return core::uuidV4().toStdString();
}

// Each password hash takes a moment: the seeded accounts nobody signs in to with a password share
// one hash of a password nobody knows, made once.
const std::string& nobodysPasswordHash() {
    // The static is set on the first call and then lives as long as the process. The random
    // password is dropped at once, so the hash fills the column without giving anyone a way to
    // sign in.
    static const std::string hash = hashPassword(randomToken(24), Work::signedIn);
    return hash;
}

// The email decides the kind of account: without one the row is marked as a placeholder. The one
// time given serves as both creation and onboarding, so a seeded user counts as onboarded from the
// start.
std::string addUser(Store& store, const std::string& name, const std::optional<std::string>& email,
                    const std::optional<std::string>& passwordHash, const std::string& currencies,
                    std::int64_t now, const std::optional<std::string>& createdBy = std::nullopt) {
    const std::string id = newId();
    store.exec(
        "INSERT INTO users (id, email, name, password_hash, currencies, is_placeholder, created_by,"
        " created_at, onboarded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, orNull(email), name, orNull(passwordHash), currencies, std::int64_t(email ? 0 : 1),
         orNull(createdBy), now, now});
    return id;
}

// Takes at least one member, and the first becomes the owner. The list order is kept as the
// position.
void addGroup(Store& store, const std::string& id, const std::string& name, const std::string& type,
              const std::string& currency, const std::vector<std::string>& members, std::int64_t now) {
    store.exec(
        "INSERT INTO ledger_groups (id, name, type, currency, owner_id, created_at) VALUES (?, ?, ?, ?, ?, "
        "?)",
        {id, name, type, currency, members[0], now});
    std::int64_t position = 0;
    for (const auto& m : members) {
        store.exec("INSERT INTO group_members (group_id, ref, user_id, position) VALUES (?, ?, ?, ?)",
                   {id, m, m, position++});
        // Runs over ordered pairs, a member with itself included, so three members make nine
        // calls. Pairs that share two groups come up again, so befriend has to accept people who
        // are already friends.
        for (const auto& other : members) {
            befriend(store, m, other, now);
        }
    }
}

// An expense split as evenly as cents allow; the first people take the odd cents.
std::string addExpense(Store& store, const std::optional<std::string>& groupId,
                       const std::string& description, const std::string& category, std::int64_t amount,
                       const std::string& currency, const std::string& payer,
                       const std::vector<std::string>& people, std::int64_t at) {
    // The payer is also stored as the creator, and the entry counts as created at the moment it
    // occurred.
    const std::string id = newId();
    std::optional<std::string> friendId;
    // Outside a group the expense needs exactly two people, and friend_id is the one who did not
    // pay: for me and Bo with Bo paying, it is me. The dashboard then finds Bo through the
    // creator.
    if (!groupId) {
        friendId = people[0] == payer ? people[1] : people[0];
    }
    store.exec(
        "INSERT INTO expenses (id, group_id, friend_id, description, amount_cents, currency, category,"
        " paid_by_id, split_mode, occurred_at, created_by, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'exact', ?, ?, ?)",
        {id, orNull(groupId), orNull(friendId), description, amount, currency, category, payer, isoMillis(at),
         payer, at});
    const auto n = static_cast<std::int64_t>(people.size());
    for (std::int64_t i = 0; i < n; ++i) {
        // The shares must add up to the amount, so the remainder goes out one cent at a time: 2537
        // over three people is 845 each with 2 left, giving 846, 846 and 845.
        const std::int64_t share = amount / n + (i < amount % n ? 1 : 0);
        store.exec(
            "INSERT INTO expense_splits (expense_id, position, user_id, amount_cents, group_id, currency)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {id, i, people[static_cast<std::size_t>(i)], share, orNull(groupId), currency});
    }
    return id;
}

// The result of save() is not passed on: a format that cannot be written leaves the array empty,
// and callers test for that. This matters for JPEG, which Qt may load as a plugin.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

// A plain paper slip: no text, so no fonts are needed.
QImage receiptImage(int width, int height, int lines, QColor paper) {
    // The format has no alpha channel, as JPEG cannot store one. The dark fill stays visible as a
    // border around the slip.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x40, 0x48));
    QPainter p(&image);
    p.fillRect(QRectF(width * 0.12, height * 0.04, width * 0.76, height * 0.92), paper);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xa3, 0xad));
    for (int i = 0; i < lines; ++i) {
        // Positions are fractions of the height, so any size gives the same picture. With 1400
        // pixels and 14 lines the bars start at 168 and the last one sits at 1143, within the
        // paper that ends at 1344.
        const double y = height * (0.12 + 0.75 * i / std::max(1, lines));
        p.drawRect(QRectF(width * 0.2, y, width * (i % 3 == 0 ? 0.6 : 0.42), height * 0.018));
    }
    return image;
}

QByteArray receiptPdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer sends its output through the buffer into the byte array, and the page size is set
    // before painting begins so that it holds for the first page.
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter p(&writer);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xa3, 0xad));
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(writer.width() * 0.1, writer.height() * (0.1 + 0.08 * i), writer.width() * 0.6,
                          writer.height() * 0.015));
    }
    // Ending the painter makes the writer finish the document. Returning the bytes before that
    // would hand out an incomplete PDF.
    p.end();
    return bytes;
}

// A receipt shows its picture through a stored file key or through the older image URL, and may
// have neither. Keys must come from storeUpload beforehand, since only the row is written here. A
// missing amount is stored as null, not as 0.
void addReceipt(Store& store, const std::string& owner, const std::string& merchant,
                std::optional<std::int64_t> amount, const std::string& currency, std::int64_t at,
                const std::optional<std::string>& fileKey, const std::optional<std::string>& fileMime,
                const std::optional<std::string>& thumbKey, const std::optional<std::string>& legacyUrl,
                const std::string& note = {}) {
    // The search column is filled here from the folded merchant and note, because the row is
    // inserted directly. The line break keeps the end of one from running into the start of the
    // other.
    store.exec(
        "INSERT INTO receipts (id, owner_id, merchant, note, amount_cents, currency, receipt_date, file_key,"
        " file_mime, file_name, thumb_key, legacy_image_url, search, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?)",
        {newId(), owner, merchant, note, amount ? SqlValue(*amount) : SqlValue(nullptr), currency,
         isoMillis(at), orNull(fileKey), orNull(fileMime), orNull(thumbKey), orNull(legacyUrl),
         searchFold(merchant + "\n" + note), at});
}

}  // namespace

// Works in three steps: pictures are drawn and uploaded, passwords are hashed, then one
// transaction writes the rows. Returns the admin's new password, or nothing if the admin already
// exists; in that case no receipts are added either, even if the demo account was made in the
// meantime.
std::optional<std::string> seedDemoAdmin(StandInServer& server) {
    Store& store = server.store();
    const char* kAdminEmail = "admin@tobrix.test";
    if (!store.query("SELECT 1 FROM users WHERE email = ?", {std::string(kAdminEmail)}).empty()) {
        return std::nullopt;
    }
    const auto demo = store.query("SELECT id FROM users WHERE email = ?", {std::string(kDemoEmail)});
    const std::string password = randomToken(9);
    const std::int64_t now = server.clock().nowMs();
    // Files first: they are written outside the transaction, and a failed seed leaves only orphans.
    const std::string owner = demo.empty() ? std::string() : text(demo[0][0]);
    // These stay unset when there is no demo account or an encoder gave nothing, so the updates
    // further down test them first.
    std::optional<std::string> photo, photoThumb, pdf;
    // Photos of slips of a few lengths and papers, each with its thumbnail.
    struct Photo {
        std::string file;
        std::string thumb;
    };
    std::vector<Photo> photos;
    if (!owner.empty()) {
        struct Slip {
            int height;
            int lines;
            QColor paper;
        };
        const Slip slips[] = {{1400, 14, QColor(0xfb, 0xfa, 0xf5)},
                              {1000, 8, QColor(0xf4, 0xf1, 0xe6)},
                              {1700, 22, QColor(0xfd, 0xfd, 0xfb)}};
        for (const Slip& slip : slips) {
            // The thumbnail is drawn afresh at a fifth of the size, 180 by 280 for the 900 by 1400
            // slip, and matches because the drawing works in proportions.
            const QByteArray full = encoded(receiptImage(900, slip.height, slip.lines, slip.paper), "JPEG");
            const QByteArray thumb =
                encoded(receiptImage(180, slip.height / 5, slip.lines, slip.paper), "JPEG");
            // A photo counts only together with its thumbnail. The list can therefore be shorter
            // than the table of slips, or empty, and later code checks its size before indexing.
            if (!full.isEmpty() && !thumb.isEmpty()) {
                photos.push_back(
                    {storeUpload(server, owner, full.toStdString(), "image/jpeg", "receipt.jpg", false, now),
                     storeUpload(server, owner, thumb.toStdString(), "image/jpeg", "receipt.jpg", true,
                                 now)});
            }
        }
        if (!photos.empty()) {
            photo = photos[0].file;
            photoThumb = photos[0].thumb;
        }
        const QByteArray invoice = receiptPdf();
        if (!invoice.isEmpty()) {
            pdf = storeUpload(server, owner, invoice.toStdString(), "application/pdf", "invoice.pdf", false,
                              now);
        }
    }
    // This small picture is never uploaded: it goes into the receipt row itself as a data URL.
    const QByteArray png = encoded(receiptImage(60, 90, 5, QColor(0xf1, 0xf4, 0xf8)), "PNG");
    // Hashing takes a moment, so both hashes are ready before the transaction opens.
    const std::string adminHash = hashPassword(password, Work::signedIn);
    const std::string& unknownHash = nobodysPasswordHash();
    store.transaction([&] {
        // Unlike addUser, this also sets the role, the Google link, the last login and a scheduled
        // deletion. Only the admin's email gets the hash of the returned password; other accounts
        // with a password share the unknown one, and the rest store null.
        const auto account = [&](const std::optional<std::string>& name, const std::string& email,
                                 const std::string& role, bool withPassword, bool google,
                                 std::int64_t created, const SqlValue& lastLogin, const SqlValue& deletion) {
            const std::string id = newId();
            store.exec(
                "INSERT INTO users (id, email, name, password_hash, role, google_linked, created_at, "
                "last_login_at,"
                " deletion_scheduled_at, onboarded_at, pdf_pad_top, pdf_pad_bottom)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 22, 22)",
                {id, email, orNull(name),
                 withPassword ? SqlValue(email == kAdminEmail ? adminHash : unknownHash) : SqlValue(nullptr),
                 role, std::int64_t(google ? 1 : 0), created, lastLogin, deletion, created});
            return id;
        };
        const std::string admin = account(std::string("Ada Admin"), kAdminEmail, "superadmin", true, false,
                                          now - 260 * kDemoDayMs, now, nullptr);
        // A second superadmin, whose password nobody knows.
        account(std::string("Root Operator"), "root@tobrix.test", "superadmin", true, true,
                now - 250 * kDemoDayMs, now - 3 * kDemoDayMs, nullptr);
        // Sixty people who joined over eight months, some with Google only, some never back, some leaving.
        const char* first[] = {"Amira", "Bruno", "Chen",  "Dalia", "Emil",  "Farah", "Goran", "Hana",
                               "Ivo",   "Jana",  "Karim", "Lena",  "Mateo", "Noor",  "Omar",  "Pia",
                               "Quinn", "Rania", "Sven",  "Tara",  "Umut",  "Vera",  "Wen",   "Yusuf"};
        const char* last[] = {"Haddad", "Keller", "Li",    "Novak",  "Rahimi", "Santos",   "Berg",
                              "Aziz",   "Costa",  "Meyer", "Ozturk", "Kurdi",  "Lindqvist"};
        // Each property follows from the index by a remainder, so a new seed gives the same mix of
        // people. The steps differ per property so that the cases overlap in many combinations.
        for (int i = 0; i < 60; ++i) {
            // Index 30 takes first name 6 and last name 210 % 13 = 2, which makes Goran Li. The
            // index is also part of the email, so addresses stay unique even if names repeat.
            const std::string firstName = first[i % 24];
            const std::string lastName = last[(i * 7) % 13];
            const std::string email =
                lowerAscii(firstName + "." + lastName) + std::to_string(i) + "@example.org";
            // Seven of the sixty, from index 4 in steps of nine, have no name, so lists also meet
            // accounts known only by their email.
            const std::optional<std::string> name =
                i % 9 == 4 ? std::nullopt : std::optional(firstName + " " + lastName);
            // Nobody is left without a way in: the accounts without a password, index 1, 5, 9 and
            // so on, are among those linked to Google. Index 20 has both.
            const bool google = i % 4 == 1 || i % 5 == 0;
            const bool withPassword = !(i % 4 == 1);
            // Joining dates run from 240 days ago to 4 days ago in steps of four days, with up to
            // four hours added to vary the time of day.
            const std::int64_t created = now - (240 - i * 4) * kDemoDayMs - (i % 5) * 3600000LL;
            const SqlValue lastLogin =
                i % 6 == 5 ? SqlValue(nullptr) : SqlValue(now - ((i * 13) % 90) * kDemoDayMs);
            // Six accounts, from index 3 in steps of eleven, are due for deletion 13 to 28 days
            // from now.
            const SqlValue deletion =
                i % 11 == 3 ? SqlValue(now + (10 + i % 20) * kDemoDayMs) : SqlValue(nullptr);
            account(name, email, "user", withPassword, google, created, lastLogin, deletion);
        }
        addUser(store, "Placeholder Pat", std::nullopt, std::nullopt, "EUR", now - 30 * kDemoDayMs, admin);

        // This leaves only the transaction body: the accounts above are kept and the password is
        // still returned.
        if (owner.empty()) {
            return;
        }
        // Receipts of every kind in the demo account: photos with thumbnails, a PDF, none, and the
        // earlier generation's inline and web images.
        addReceipt(store, owner, "Café Luna", 1480, "EUR", now - 1 * kDemoDayMs, photo,
                   std::string("image/jpeg"), photoThumb, {}, "Breakfast with Bo");
        addReceipt(store, owner, "Stadtwerke", 8950, "EUR", now - 2 * kDemoDayMs, pdf,
                   std::string("application/pdf"), {}, {});
        addReceipt(store, owner, "Corner kiosk", 320, "EUR", now - 3 * kDemoDayMs, {}, {}, {}, {});
        if (!png.isEmpty()) {
            addReceipt(store, owner, "Old scan", 2100, "EUR", now - 40 * kDemoDayMs, {}, {}, {},
                       "data:image/png;base64," + png.toBase64().toStdString());
        }
        addReceipt(store, owner, "Web upload", 5600, "CHF", now - 45 * kDemoDayMs, {}, {}, {},
                   std::string("https://picsum.photos/seed/tobrix/600/900"));
        // The entry is found by the texts seedDemo wrote, so a change there must be repeated here.
        // If nothing matches, the update changes no row. It is the same dinner whose comment
        // mentions a receipt.
        if (photo && photoThumb) {
            // The latest trip dinner carries the café photo, so entry screens show a real receipt.
            store.exec(
                "UPDATE expenses SET file_key = ?, file_mime = 'image/jpeg', thumb_key = ? WHERE id = ("
                " SELECT e.id FROM expenses e JOIN ledger_groups g ON g.id = e.group_id"
                " WHERE g.name = 'Lisbon trip' AND e.description = 'Dinner'"
                " ORDER BY e.occurred_at DESC LIMIT 1)",
                {*photo, *photoThumb});
        }
        // Uses the second slip, so at least two must have been made.
        if (photos.size() > 1) {
            // A wallet entry with its receipt too: the latest market visit.
            store.exec(
                "UPDATE wallet_transactions SET file_key = ?, file_mime = 'image/jpeg', thumb_key = ? WHERE "
                "id = ("
                " SELECT t.id FROM wallet_transactions t JOIN wallets w ON w.id = t.wallet_id"
                " WHERE w.owner_id = ? AND w.name = 'Everyday' AND t.note = 'Market'"
                " ORDER BY t.occurred_at DESC LIMIT 1)",
                {photos[1].file, photos[1].thumb, owner});
        }
        // A PDF has no thumbnail here, so thumb_key is left as it was.
        if (pdf) {
            store.exec(
                "UPDATE expenses SET file_key = ?, file_mime = 'application/pdf' WHERE id = ("
                " SELECT e.id FROM expenses e JOIN ledger_groups g ON g.id = e.group_id"
                " WHERE g.name = 'Flat in Zurich' AND e.description = 'Electricity'"
                " ORDER BY e.occurred_at DESC LIMIT 1)",
                {*pdf});
        }
        const char* shops[] = {"Bäckerei Kuhn", "Migros", "Mercado", "Pharmacy", "Bookshop", "Taxi"};
        // One receipt a day from 4 to 33 days back. Every third carries a photo, cycling through
        // the slips; every seventh has no amount, and every fourth is in CHF.
        for (int i = 0; i < 30; ++i) {
            const Photo* shot = i % 3 == 0 && !photos.empty() ? &photos[(i / 3) % photos.size()] : nullptr;
            addReceipt(store, owner, shops[i % 6],
                       i % 7 == 6 ? std::nullopt : std::optional<std::int64_t>(450 + 173 * i),
                       i % 4 == 0 ? "CHF" : "EUR", now - (4 + i) * kDemoDayMs,
                       shot ? std::optional(shot->file) : std::nullopt,
                       shot ? std::optional<std::string>("image/jpeg") : std::nullopt,
                       shot ? std::optional(shot->thumb) : std::nullopt, {});
        }
    });
    return password;
}

// Writes the demo account and its surroundings in one transaction, so the email check never meets
// a half-made demo. Returns the new password, or nothing if the account exists. Receipt files are
// not made here but by seedDemoAdmin.
std::optional<std::string> seedDemo(StandInServer& server) {
    Store& store = server.store();
    if (!store.query("SELECT 1 FROM users WHERE email = ?", {std::string(kDemoEmail)}).empty()) {
        return std::nullopt;
    }
    const std::string password = randomToken(9);
    const std::int64_t now = server.clock().nowMs();
    // Everything happens within the last month of the server's clock, the latest a day ago.
    const auto daysAgo = [now](double days) { return now - static_cast<std::int64_t>(days * kDemoDayMs); };
    store.transaction([&] {
        // Accounts, groups and wallets date from 40 days ago, before the first expense at 30 days.
        const std::int64_t start = daysAgo(40);
        const std::string me = addUser(store, "Demo", std::string(kDemoEmail),
                                       hashPassword(password, Work::signedIn), "EUR,CHF", start);
        // Bo and Cy outlive a deleted demo account: a new demo takes them back as its friends.
        const auto friendAccount = [&](const std::string& name, const std::string& email) {
            // An existing account is used as it is, with its own name and password; the shared
            // hash is needed only when one has to be made.
            const auto found = store.query("SELECT id FROM users WHERE email = ?", {email});
            return found.empty() ? addUser(store, name, email, nobodysPasswordHash(), "EUR", start)
                                 : text(found[0][0]);
        };
        const std::string bo = friendAccount("Bo", "bo@tobrix.test");
        const std::string cy = friendAccount("Cy", "cy@tobrix.test");
        // Dee has no email to be found by, so each new demo gets a Dee of its own, created by the
        // demo user.
        const std::string dee = addUser(store, "Dee", std::nullopt, std::nullopt, "EUR", start, me);
        befriend(store, me, dee, start);

        const std::string trip = newId();
        // The demo user comes first and so owns the group. This call also makes Bo and Cy friends
        // of the demo user; nothing else here does.
        addGroup(store, trip, "Lisbon trip", "trip", "EUR", {me, bo, cy}, start);
        const std::string flat = newId();
        addGroup(store, flat, "Flat in Zurich", "flatshare", "CHF", {me, bo, dee}, start);

        // A week in Lisbon three weeks ago, one entry every ten hours.
        const char* tripItems[] = {"Hotel",     "Dinner", "Tram tickets", "Museum",
                                   "Groceries", "Taxi",   "Lunch",        "Fado bar"};
        const char* tripCategories[] = {"accommodation", "food",      "transport", "entertainment",
                                        "groceries",     "transport", "food",      "entertainment"};
        const std::string tripPeople[] = {me, bo, cy};
        std::string lastDinner;
        // Sixteen entries ten hours apart run from 26 to 19.75 days ago, before the trip's
        // settlement at 18 days. The payer changes with each entry, so debts arise in several
        // directions.
        for (int i = 0; i < 16; ++i) {
            const std::string id =
                addExpense(store, trip, tripItems[i % 8], tripCategories[i % 8], 1800 + 737 * (i % 7), "EUR",
                           tripPeople[i % 3], {me, bo, cy}, daysAgo(26) + i * 10 * 3600000LL);
            // Dinner comes up at index 1 and 9; the later one stays, the same one seedDemoAdmin
            // picks by date for its photo.
            if (i % 8 == 1) {
                lastDinner = id;
            }
        }
        store.exec("UPDATE expenses SET note = ?, address = ? WHERE id = ?",
                   {std::string("Table for three by the window"),
                    std::string("Rua das Flores 12, 1200-195 Lisboa, Portugal"), lastDinner});

        // The flat's bills through the month.
        const char* flatItems[] = {"Rent", "Electricity", "Internet", "Cleaning supplies"};
        const char* flatCategories[] = {"accommodation", "utilities", "utilities", "shopping"};
        const std::string flatPeople[] = {me, bo, dee};
        std::string lastRent;
        // A bill every three days, from 30 to 3 days ago. Rent falls on index 0, 4 and 8 and is
        // paid by a different person each time; the last is Dee's, which fits the comment below.
        for (int i = 0; i < 10; ++i) {
            const std::string id = addExpense(store, flat, flatItems[i % 4], flatCategories[i % 4],
                                              i % 4 == 0 ? 240000 : 4500 + 910 * i, "CHF", flatPeople[i % 3],
                                              {me, bo, dee}, daysAgo(30 - i * 3));
            if (i % 4 == 0) {
                lastRent = id;
            }
        }

        // One-to-one, with friends in and out of the groups.
        const std::string concert = addExpense(store, std::nullopt, "Concert tickets", "entertainment", 9000,
                                               "EUR", bo, {me, bo}, daysAgo(5));
        addExpense(store, std::nullopt, "Cinema", "entertainment", 2400, "EUR", cy, {me, cy}, daysAgo(11));
        addExpense(store, std::nullopt, "Birthday flowers", "gift", 3400, "EUR", me, {me, dee}, daysAgo(9));
        addExpense(store, std::nullopt, "Coffee", "food", 780, "EUR", me, {me, dee}, daysAgo(2));

        // The payer of the money is also the creator. Without a group the payment counts between
        // the two people alone.
        const auto settle = [&](const std::optional<std::string>& group, const std::string& from,
                                const std::string& to, std::int64_t amount, const std::string& currency,
                                const std::string& note, std::int64_t at) {
            const std::string id = newId();
            store.exec(
                "INSERT INTO settlements (id, group_id, from_user_id, to_user_id, amount_cents, currency,"
                " note, occurred_at, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {id, orNull(group), from, to, amount, currency, note, isoMillis(at), from, at});
            return id;
        };
        const std::string tripPayment = settle(trip, cy, me, 5000, "EUR", "Settled up", daysAgo(18));
        settle(flat, bo, me, 12000, "CHF", "Bills of last month", daysAgo(6));
        // Dee owes 1700 for the flowers and 390 for the coffee, so this payment leaves 590 open.
        settle(std::nullopt, dee, me, 1500, "EUR", "Flowers, part one", daysAgo(1));

        // A personal wallet and a savings pot shared with Bo.
        const auto wallet = [&](const std::string& name, const std::string& kind, const SqlValue& target,
                                const std::vector<std::string>& members) {
            const std::string id = newId();
            store.exec(
                "INSERT INTO wallets (id, name, kind, currency, target_amount_cents, owner_id, created_at)"
                " VALUES (?, ?, ?, 'EUR', ?, ?, ?)",
                {id, name, kind, target, members[0], start});
            for (const auto& member : members) {
                store.exec(
                    "INSERT INTO wallet_members (wallet_id, user_id, view_scope, granted_scope, joined_at)"
                    " VALUES (?, ?, 'all', 'all', ?)",
                    {id, member, start});
            }
            return id;
        };
        // Amounts are positive and the direction carries the sign: the dashboard adds 'income' and
        // subtracts anything else.
        const auto tx = [&](const std::string& walletId, const std::string& who, const std::string& direction,
                            std::int64_t amount, const std::string& category, const std::string& note,
                            std::int64_t at) {
            const std::string id = newId();
            store.exec(
                "INSERT INTO wallet_transactions (id, wallet_id, user_id, direction, amount_cents, currency,"
                " category, note, occurred_at, created_at) VALUES (?, ?, ?, ?, ?, 'EUR', ?, ?, ?, ?)",
                {id, walletId, who, direction, amount, category, note, isoMillis(at), at});
            return id;
        };
        const std::string everyday = wallet("Everyday", "personal", nullptr, {me});
        // Booked before the dashboard's 30-day window, so the trend opens at 150000 instead of
        // zero.
        tx(everyday, me, "income", 150000, "general", "Starting amount", start);
        std::string lastMarket;
        // An entry every second day from 29 to 3 days ago, lunches at even and markets at odd
        // indexes. The last market, index 13, is the one seedDemoAdmin gives a receipt.
        for (int i = 0; i < 14; ++i) {
            const std::string id =
                tx(everyday, me, "expense", 1250 + 480 * (i % 5), i % 2 ? "groceries" : "food",
                   i % 2 ? "Market" : "Lunch", daysAgo(29 - i * 2));
            if (i % 2) {
                lastMarket = id;
            }
        }
        const std::string salary = tx(everyday, me, "income", 320000, "salary", "Salary", daysAgo(12));
        tx(everyday, me, "expense", 4200, "transport", "Train to Basel", daysAgo(8));
        tx(everyday, me, "expense", 6900, "health", "Pharmacy", daysAgo(4));

        // Has a target where the wallet above has none. The entries below bring it to 114000 of
        // 250000.
        const std::string holiday = wallet("Holiday fund", "savings_group", std::int64_t(250000), {me, bo});
        tx(holiday, me, "income", 40000, "general", "First deposit", daysAgo(28));
        tx(holiday, bo, "income", 30000, "general", "My share", daysAgo(21));
        tx(holiday, me, "income", 25000, "general", "Monthly deposit", daysAgo(14));
        const std::string boShare = tx(holiday, bo, "income", 25000, "general", "My share", daysAgo(7));
        tx(holiday, bo, "expense", 6000, "transport", "Ferry tickets deposit", daysAgo(3));

        // The kind must fit the table the entity id comes from: expense, settlement or wallet_tx.
        const auto comment = [&](const std::string& kind, const std::string& entity,
                                 const std::string& author, const std::string& body, std::int64_t at) {
            store.exec(
                "INSERT INTO comments (id, entity_kind, entity_id, author_id, body, created_at)"
                " VALUES (?, ?, ?, ?, ?, ?)",
                {newId(), kind, entity, author, body, at});
        };
        // Fractions of a day place each comment after its entry: the dinner was 22.25 days ago and
        // the first reply comes at 21.8. If an entry above moves, its comments have to move with
        // it.
        comment("expense", lastDinner, bo, "Best grilled sardines of the trip!", daysAgo(21.8));
        comment("expense", lastDinner, me, "The receipt is attached, the tip is included.", daysAgo(21.7));
        comment("expense", lastDinner, cy, "Thanks for booking the table.", daysAgo(21.5));
        comment("expense", lastRent, dee, "Transferred to the landlord this morning.", daysAgo(5.5));
        comment("expense", concert, bo, "Front row next time?", daysAgo(4.8));
        comment("settlement", tripPayment, cy, "Thanks for covering the hotel!", daysAgo(17.9));
        comment("wallet_tx", boShare, bo, "My share for this month.", daysAgo(6.9));
        comment("wallet_tx", salary, me, "Includes the year-end bonus.", daysAgo(11.9));
        comment("wallet_tx", lastMarket, me, "Vegetables for the week; the receipt is attached.",
                daysAgo(2.9));
    });
    return password;
}

// Works for any account, not just the demo one, and creates none: an unknown email returns
// nothing. The old password stops working because its hash is overwritten, and the new one can be
// read only from the return value.
std::optional<std::string> renewDemoPassword(StandInServer& server, const std::string& email) {
    Store& store = server.store();
    if (store.query("SELECT 1 FROM users WHERE email = ?", {email}).empty()) {
        return std::nullopt;
    }
    const std::string password = randomToken(9);
    store.exec("UPDATE users SET password_hash = ? WHERE email = ?",
               {hashPassword(password, Work::signedIn), email});
    return password;
}

}  // namespace tobrix::server::ledger
