/*
 * Reads short English or German sentences about money and turns them into entry drafts or
 * questions. interpret() splits the text into tokens, guesses the language, cuts the tokens into
 * clauses and gives each clause to a ClauseReader, which answers with a Question or a JSON draft.
 * Words are compared in the form fold() gives them, so the word tables hold lower case without
 * accents. The state that ties the steps together is Token::used: a step marks the words it has
 * read, later steps pass over them, and what is left becomes the description. The order date,
 * amount, currency, category, target, description therefore matters. spokenGrammar() builds a
 * speech grammar for such sentences from the same category table and the directory's names.
 */
#include "server/src/assistant_rules.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/src/format/currency.h"

namespace tobrix::server::assistant {
namespace {

// One word of the text. Punctuation is stripped from the word and survives as the flags, which
// clauses() and wordAmount() use to find where a clause or a number ends.
struct Token {
    std::string raw;           // as written, without surrounding punctuation
    std::string folded;        // fold(raw)
    bool question = false;     // ended with "?"
    bool breakAfter = false;   // ended with "," ";" "." or "!"
    bool sentenceEnd = false;  // ended with ";" "." "!" or "?"
    // Set once a step has read the word as part of a date, amount, name or the like. Such a word
    // is not read again as an amount or a name, and description() leaves it out.
    bool used = false;
};

// An exact comparison, so callers pass folded words and the lists must be written folded too:
// "zurück" is listed as "zuruck".
bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

// ---- words ----------------------------------------------------------------------------------

const std::set<std::string>& stopwords() {
    static const std::set<std::string> words{
        "for",       "the",     "a",     "an",      "on",      "at",        "i",      "i've",   "ive",
        "paid",      "pay",     "spent", "my",      "of",      "to",        "from",   "and",    "save",
        "was",       "is",      "it",    "we",      "our",     "some",      "just",   "please", "add",
        "split",     "equally", "fur",   "den",     "die",     "das",       "der",    "dem",    "ich",
        "habe",      "hat",     "haben", "bezahlt", "gezahlt", "und",       "von",    "zu",     "zum",
        "zur",       "am",      "um",    "ein",     "eine",    "einen",     "einem",  "wir",    "speichere",
        "speichern", "bitte",   "fuer",  "mein",    "meine",   "aufteilen", "geteilt"};
    return words;
}

// "hundred" and "thousand" are absent because they multiply what came before; numberWord() and
// wordAmount() treat them separately. languageOf() also uses this table as evidence for English.
const std::map<std::string, int>& englishNumbers() {
    static const std::map<std::string, int> words{
        {"zero", 0},     {"one", 1},      {"two", 2},        {"three", 3},     {"four", 4},
        {"five", 5},     {"six", 6},      {"seven", 7},      {"eight", 8},     {"nine", 9},
        {"ten", 10},     {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
        {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
        {"twenty", 20},  {"thirty", 30},  {"forty", 40},     {"fifty", 50},    {"sixty", 60},
        {"seventy", 70}, {"eighty", 80},  {"ninety", 90}};
    return words;
}

// Keys are in folded spelling: "fünf" is "funf", and "dreißig" is "dreissig" because fold() writes
// "ß" as "ss". "ein" has to be here for compounds such as "einundzwanzig".
const std::map<std::string, int>& germanBelowHundred() {
    static const std::map<std::string, int> words{
        {"null", 0},      {"eins", 1},      {"ein", 1},       {"eine", 1},      {"zwei", 2},
        {"drei", 3},      {"vier", 4},      {"funf", 5},      {"sechs", 6},     {"sieben", 7},
        {"acht", 8},      {"neun", 9},      {"zehn", 10},     {"elf", 11},      {"zwolf", 12},
        {"dreizehn", 13}, {"vierzehn", 14}, {"funfzehn", 15}, {"sechzehn", 16}, {"siebzehn", 17},
        {"achtzehn", 18}, {"neunzehn", 19}, {"zwanzig", 20},  {"dreissig", 30}, {"vierzig", 40},
        {"funfzig", 50},  {"sechzig", 60},  {"siebzig", 70},  {"achtzig", 80},  {"neunzig", 90}};
    return words;
}

// A German number written as one word ("funfundzwanzig", "zweihundertfunfzig").
std::optional<std::int64_t> germanNumber(const std::string& w) {
    if (w.empty()) {
        return std::nullopt;
    }
    // "tausend" must be tried first. "zweitausendfunfhundert" then splits into 2 and 500 and gives
    // 2500; cut at "hundert" first, it would read 2005 * 100.
    for (const auto& [word, factor] :
         {std::pair<const char*, std::int64_t>{"tausend", 1000}, {"hundert", 100}}) {
        const auto at = w.find(word);
        if (at != std::string::npos) {
            const std::string left = w.substr(0, at);
            const std::string right = w.substr(at + std::string(word).size());
            // A missing left side counts as one and a missing right side as nothing, so "hundert"
            // alone is 1 * 100 + 0.
            const auto l = left.empty() ? std::optional<std::int64_t>(1) : germanNumber(left);
            const auto r = right.empty() ? std::optional<std::int64_t>(0) : germanNumber(right);
            // A zero in front of a multiplier, as in "nullhundert", is refused rather than read as
            // 0.
            if (!l || !r || *l == 0) {
                return std::nullopt;
            }
            return *l * factor + *r;
        }
    }
    const auto& table = germanBelowHundred();
    if (const auto it = table.find(w); it != table.end()) {
        return it->second;
    }
    // German puts the unit before the ten: "funfundzwanzig" gives unit 5 and tens 20, so 25.
    // "hundert" also contains "und", but words with it have already returned from the loop above.
    const auto und = w.find("und");
    if (und != std::string::npos && und > 0) {
        const auto unit = table.find(w.substr(0, und));
        const auto tens = table.find(w.substr(und + 3));
        // The range checks admit just 1 to 9 joined to a full ten from 20 to 90, so a word like
        // "zehnundzwanzig" is not taken for 30.
        if (unit != table.end() && tens != table.end() && unit->second >= 1 && unit->second <= 9 &&
            tens->second >= 20 && tens->second % 10 == 0) {
            return tens->second + unit->second;
        }
    }
    return std::nullopt;
}

// One word of a spoken number: its value, or the multipliers 100 and 1000.
std::optional<std::int64_t> numberWord(const std::string& w) {
    if (const auto it = englishNumbers().find(w); it != englishNumbers().end()) {
        return it->second;
    }
    if (w == "hundred") {
        return 100;
    }
    if (w == "thousand") {
        return 1000;
    }
    // Articles are not amounts ("ein Kaffee").
    if (isOneOf(w, {"ein", "eine", "einen"})) {
        return std::nullopt;
    }
    // "eins" and compounds still get here, so "einundzwanzig" is 21 although "ein" on its own is
    // turned away above.
    return germanNumber(w);
}

// Maps a sign or a folded everyday word to a currency code. A word that several currencies share
// is tied to one of them: "dollar" gives USD and "kronen" gives SEK.
std::optional<std::string> currencyWord(const std::string& w) {
    static const std::map<std::string, std::string> words{
        {"€", "EUR"},       {"$", "USD"},      {"£", "GBP"},      {"¥", "JPY"},       {"₹", "INR"},
        {"euro", "EUR"},    {"euros", "EUR"},  {"dollar", "USD"}, {"dollars", "USD"}, {"bucks", "USD"},
        {"pound", "GBP"},   {"pounds", "GBP"}, {"quid", "GBP"},   {"franc", "CHF"},   {"francs", "CHF"},
        {"franken", "CHF"}, {"fr", "CHF"},     {"yen", "JPY"},    {"rupee", "INR"},   {"rupees", "INR"},
        {"pfund", "GBP"},   {"kronen", "SEK"}, {"kronor", "SEK"}, {"zloty", "PLN"},   {"lira", "TRY"}};
    if (const auto it = words.find(w); it != words.end()) {
        return it->second;
    }
    return std::nullopt;
}

// Accepts a code in either case and returns it in capitals, so "eur" gives "EUR". Short ordinary
// words can be codes as well, which is why takeCurrency() adds a test for capitals of its own.
std::optional<std::string> currencyCode(const std::string& raw) {
    // The size is counted in UTF-8 bytes, so this admits three ASCII letters but also a single
    // sign of three bytes, which the lookup then has to turn down.
    if (raw.size() != 3) {
        return std::nullopt;
    }
    const QString code = QString::fromStdString(raw).toUpper();
    if (core::findCurrency(code) == nullptr) {
        return std::nullopt;
    }
    return code.toStdString();
}

// A category key with the words that point to it. The languages are kept apart because
// spokenGrammar() offers the English words alone, while categoryOfWord() searches both.
struct CategoryWords {
    std::string key;
    std::vector<std::string> english;
    std::vector<std::string> german;
};

// Entries must be folded single words, since they are compared with one token at a time:
// "fruhstuck", not "Frühstück". English words added here also enter the speech grammar if the
// recogniser knows them.
const std::vector<CategoryWords>& categoryTable() {
    static const std::vector<CategoryWords> table{
        {"food",
         {"dinner", "lunch", "breakfast", "brunch", "restaurant", "pizza", "burger", "coffee", "cafe", "food",
          "meal", "drinks", "drink", "beer", "bar", "snack", "sushi", "kebab"},
         {"essen", "abendessen", "mittagessen", "fruhstuck", "kaffee", "bier", "getranke", "pizzeria"}},
        {"groceries",
         {"groceries", "grocery", "supermarket", "market", "aldi", "lidl"},
         {"rewe", "edeka", "einkauf", "einkaufen", "lebensmittel", "supermarkt"}},
        {"transport",
         {"taxi", "cab", "uber", "bus", "train", "tram", "metro", "subway", "fuel", "gas", "petrol",
          "parking", "flight", "flights", "ticket"},
         {"bahn", "zug", "tanken", "benzin", "parken", "flug", "fahrkarte"}},
        {"accommodation",
         {"hotel", "hostel", "airbnb", "rent", "apartment"},
         {"miete", "unterkunft", "wohnung", "ferienwohnung"}},
        {"entertainment",
         {"cinema", "movie", "movies", "concert", "museum", "party", "theatre", "theater"},
         {"kino", "konzert"}},
        {"utilities",
         {"electricity", "water", "internet", "phone", "wifi"},
         {"strom", "wasser", "heizung", "handy"}},
        {"shopping", {"clothes", "shoes", "shopping"}, {"kleidung", "schuhe"}},
        {"health",
         {"pharmacy", "doctor", "medicine", "dentist"},
         {"apotheke", "arzt", "medikamente", "zahnarzt"}},
        {"gift", {"gift", "present", "birthday"}, {"geschenk", "geburtstag"}},
        {"salary", {"salary", "paycheck", "wage", "wages"}, {"gehalt", "lohn"}},
    };
    return table;
}

// The category a word names, or nothing.
std::optional<std::string> categoryOfWord(const std::string& w) {
    // Rows are searched from the top, so a word listed in two categories would count for the upper
    // one.
    for (const CategoryWords& row : categoryTable()) {
        if (std::find(row.english.begin(), row.english.end(), w) != row.english.end() ||
            std::find(row.german.begin(), row.german.end(), w) != row.german.end()) {
            return row.key;
        }
    }
    return std::nullopt;
}

// Some of these words, such as "salary" and "lohn", also name a category, while others, such as
// "received", do not. readWallet() relies on the difference when it decides which ones stay in the
// description.
bool isIncomeWord(const std::string& w) {
    return isOneOf(w, {"income", "salary", "earned", "received", "paycheck", "wage", "wages", "gehalt",
                       "lohn", "einnahme", "einkommen", "verdient", "bekommen", "erhalten"});
}

bool isWalletWord(const std::string& w) {
    return isOneOf(w, {"wallet", "geldborse", "portemonnaie", "brieftasche"});
}

bool isPaidWord(const std::string& w) {
    return isOneOf(w, {"paid", "pays", "gave", "bezahlt", "bezahlte", "zahlte", "gezahlt", "gab"});
}

// One such word anywhere in a clause makes its draft a settlement, ahead of wallet and expense.
bool isBackWord(const std::string& w) {
    return isOneOf(w,
                   {"back", "zuruck", "repaid", "repay", "settled", "settle", "beglichen", "zuruckgezahlt"});
}

// Lets a question be recognised by its first word when no question mark was typed.
bool isQuestionStart(const std::string& w) {
    return isOneOf(w, {"how", "what", "what's", "whats", "who", "do", "does", "am", "wie", "wieviel", "was",
                       "wer", "schulde", "schuldet"});
}

// In a question these words ask what a group has spent instead of who owes whom.
bool isSpendWord(const std::string& w) {
    return isOneOf(w, {"spend", "spent", "spending", "cost", "costs", "ausgegeben", "ausgaben", "kosten",
                       "gekostet", "total"});
}

// Words that introduce a name or a payer. newName() stops at them, so "in Lisbon with Bo" yields
// "Lisbon" and not "Lisbon with Bo".
bool isMarker(const std::string& w) {
    return isOneOf(w, {"with", "mit", "in", "im", "wallet", "by", "von"}) || isWalletWord(w);
}

// The numbers match QDate::dayOfWeek(), where Monday is 1 and Sunday 7; findDate() subtracts them
// from it.
const std::array<std::pair<const char*, int>, 14> kWeekdays{{{"monday", 1},
                                                             {"tuesday", 2},
                                                             {"wednesday", 3},
                                                             {"thursday", 4},
                                                             {"friday", 5},
                                                             {"saturday", 6},
                                                             {"sunday", 7},
                                                             {"montag", 1},
                                                             {"dienstag", 2},
                                                             {"mittwoch", 3},
                                                             {"donnerstag", 4},
                                                             {"freitag", 5},
                                                             {"samstag", 6},
                                                             {"sonntag", 7}}};

// Returns 1 to 12, or 0 for a word that is no month. A word such as "may" is also an ordinary
// word, so findDate() accepts a month only with a day number beside it.
int monthOf(const std::string& w) {
    static const std::map<std::string, int> months{
        {"january", 1},  {"jan", 1},       {"januar", 1},   {"february", 2},  {"feb", 2},  {"februar", 2},
        {"march", 3},    {"mar", 3},       {"marz", 3},     {"april", 4},     {"apr", 4},  {"may", 5},
        {"mai", 5},      {"june", 6},      {"jun", 6},      {"juni", 6},      {"july", 7}, {"jul", 7},
        {"juli", 7},     {"august", 8},    {"aug", 8},      {"september", 9}, {"sep", 9},  {"sept", 9},
        {"october", 10}, {"oct", 10},      {"oktober", 10}, {"november", 11}, {"nov", 11}, {"december", 12},
        {"dec", 12},     {"dezember", 12}, {"dez", 12}};
    const auto it = months.find(w);
    return it == months.end() ? 0 : it->second;
}

// ---- tokens ---------------------------------------------------------------------------------

std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    const QStringList parts =
        QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    static const QString kLead = QStringLiteral("\"'([{¿¡");
    static const QString kTrail = QStringLiteral("\"')]}!?,;:.");
    static const QRegularExpression kShortDate(QStringLiteral("^\\d{1,2}\\.\\d{1,2}\\.$"));
    for (QString part : parts) {
        Token t;
        while (!part.isEmpty() && kLead.contains(part.front())) {
            part.remove(0, 1);
        }
        // Marks come off one at a time from the end, so a word ending in "?!" sets the flags of
        // both. Quotes, brackets and colons go without leaving a flag.
        while (!part.isEmpty() && kTrail.contains(part.back())) {
            // Tested on what is left of the word, so in "1.3.," the comma goes first and the date
            // then keeps its final dot.
            if (part.back() == QLatin1Char('.') && kShortDate.match(part).hasMatch()) {
                break;  // "1.3." is a date, its dot belongs to it
            }
            const QChar mark = part.back();
            if (mark == QLatin1Char('?')) {
                t.question = true;
                t.sentenceEnd = true;
            } else if (mark == QLatin1Char(',')) {
                t.breakAfter = true;
            } else if (mark == QLatin1Char('.') || mark == QLatin1Char(';') || mark == QLatin1Char('!')) {
                t.breakAfter = true;
                t.sentenceEnd = true;
            }
            part.chop(1);
        }
        // The part was punctuation alone, as in "lunch ?". Its flags pass to the word before it;
        // with no word before it they are dropped.
        if (part.isEmpty()) {
            if (!tokens.empty()) {
                tokens.back().question = tokens.back().question || t.question;
                tokens.back().breakAfter = tokens.back().breakAfter || t.breakAfter;
                tokens.back().sentenceEnd = tokens.back().sentenceEnd || t.sentenceEnd;
            }
            continue;
        }
        // "twenty-five" is two words of one number.
        if (part.contains(QLatin1Char('-')) && !part.front().isDigit()) {
            const QStringList pieces = part.split(QLatin1Char('-'), Qt::SkipEmptyParts);
            const bool allNumbers = std::all_of(pieces.begin(), pieces.end(), [](const QString& p) {
                return numberWord(fold(p.toStdString())).has_value();
            });
            // A lone "-" yields no pieces, and all_of() is true for an empty list, so the size has
            // to be checked as well. A word like "check-in" fails the number test and stays one
            // token.
            if (allNumbers && pieces.size() > 1) {
                for (qsizetype i = 0; i < pieces.size(); ++i) {
                    Token piece;
                    piece.raw = pieces[i].toStdString();
                    piece.folded = fold(piece.raw);
                    // The punctuation stood after the whole word. Put on the first piece too, a
                    // comma after "twenty-five" would make wordAmount() stop at 20.
                    if (i == pieces.size() - 1) {
                        piece.question = t.question;
                        piece.breakAfter = t.breakAfter;
                        piece.sentenceEnd = t.sentenceEnd;
                    }
                    tokens.push_back(std::move(piece));
                }
                continue;
            }
        }
        t.raw = part.toStdString();
        t.folded = fold(t.raw);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// ---- amounts --------------------------------------------------------------------------------

struct Amount {
    // digitAmount() sees a single token without its position and leaves both indexes at 0;
    // takeAmount() fills them in.
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
    // Hundredths of the main unit: "12" is stored as 1200 and "12.5" as 1250.
    std::int64_t cents = 0;
    std::optional<std::string> currency;
    bool digits = false;
};

// "12", "12.50", "12,50", "1,234.56", "1.234,56", "€12", "12€", "12eur".
std::optional<Amount> digitAmount(const Token& token) {
    // The captures are: sign in front, whole part, decimal separator, one or two decimals, sign or
    // three letters behind. The number of digits after a separator decides its meaning: three make
    // it a thousands mark, one or two a decimal mark. So "1.234" is 1234, "1.23" is one and 23
    // hundredths, and "1.234,56" gives 123456 cents. The letters are matched in lower case because
    // the token is folded.
    static const QRegularExpression kForm(QStringLiteral(
        "^([€$£¥₹]?)(\\d{1,3}(?:[.,']\\d{3})+|\\d+)(?:([.,])(\\d{1,2}))?([€$£¥₹]|[a-z]{3})?$"));
    const auto match = kForm.match(QString::fromStdString(token.folded));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    Amount amount;
    amount.digits = true;
    QString whole = match.captured(2);
    whole.remove(QLatin1Char(','));
    whole.remove(QLatin1Char('.'));
    whole.remove(QLatin1Char('\''));
    // At most 13 digits are accepted, which keeps the product with 100 near 10^15 and far inside
    // 64 bits.
    if (whole.size() > 13) {
        return std::nullopt;
    }
    std::int64_t cents = whole.toLongLong() * 100;
    const QString fraction = match.captured(4);
    if (!fraction.isEmpty()) {
        // A single decimal means tenths: "12.5" adds 50 cents, while "12.05" adds 5.
        cents += fraction.size() == 1 ? fraction.toInt() * 10 : fraction.toInt();
    }
    amount.cents = cents;
    // Both ends are looked at in turn, so if a number carries a mark on each side, the one behind
    // it wins.
    for (const QString& mark : {match.captured(1), match.captured(5)}) {
        if (mark.isEmpty()) {
            continue;
        }
        // Signs and short words such as the "yen" in "12yen" are found by currencyWord(); codes
        // such as the "eur" in "12eur" need currencyCode().
        if (auto code = currencyWord(mark.toStdString())) {
            amount.currency = code;
        } else if (auto iso = currencyCode(mark.toStdString())) {
            amount.currency = iso;
        } else {
            return std::nullopt;  // "12th", "3pm": not an amount
        }
    }
    return amount;
}

// A run of number words from `at`: "twenty five", "one hundred and twenty", "zwölf".
std::optional<Amount> wordAmount(const std::vector<Token>& tokens, std::size_t at) {
    std::int64_t total = 0;
    std::int64_t current = 0;
    std::int64_t previous = -1;  // the value of the last word; -1 before the first
    std::size_t last = at;
    for (std::size_t i = at; i < tokens.size() && !tokens[i].used; ++i) {
        const std::string& w = tokens[i].folded;
        if (w == "and" || w == "und") {
            // Only inside a number: "one hundred and twenty".
            if (previous != 100 && previous != 1000) {
                break;
            }
            // Looks ahead so that an "and" with no number word after it ends the number instead of
            // joining it.
            if (i + 1 >= tokens.size() || !numberWord(tokens[i + 1].folded)) {
                break;
            }
            // Neither previous nor last moves on, so the word after "and" is judged against the
            // "hundred" or "thousand" before it.
            continue;
        }
        const auto value = numberWord(w);
        if (!value) {
            break;
        }
        if (w == "hundred") {
            if (previous == 100 || previous == 1000) {
                break;
            }
            // With nothing in front, "hundred" stands for one hundred, hence the minimum of 1. The
            // same holds for "thousand" below.
            current = std::max<std::int64_t>(current, 1) * 100;
        } else if (w == "thousand") {
            if (previous == 1000) {
                break;
            }
            // Everything gathered so far is multiplied, so "two hundred thousand" turns current
            // 200 into a total of 200000.
            total += std::max<std::int64_t>(current, 1) * 1000;
            current = 0;
        } else if (previous < 0) {
            // The first word may carry a whole German number: "zweihundertfunfzig" arrives here as
            // 250 in one step.
            current = *value;
        } else if (previous >= 20 && previous < 100 && previous % 10 == 0 && *value >= 1 && *value <= 9) {
            current += *value;  // "twenty" "five"
        } else if ((previous == 100 || previous == 1000) && *value < 100) {
            current += *value;  // "hundred" "twelve"
        } else {
            break;  // "twelve fifty": a second number, not part of the first
        }
        previous = (w == "hundred") ? 100 : (w == "thousand") ? 1000 : *value;
        // Moves only with accepted words, so the range ends at the last word that counted.
        last = i;
        // Punctuation ends the number: "twenty, five" is read as 20 and not as 25.
        if (tokens[i].breakAfter) {
            break;
        }
    }
    // Tests for the -1 set at the start and not for a zero sum, because "zero" is a valid amount
    // of 0 cents.
    if (previous < 0) {
        return std::nullopt;
    }
    Amount amount;
    amount.first = at;
    amount.last = last;
    amount.cents = (total + current) * 100;
    return amount;
}

// ---- dates ----------------------------------------------------------------------------------

struct DateFound {
    QDate date;
    bool unclear = false;
};

// The latest day with this month and day that is not after today.
QDate recentDay(QDate today, int month, int day) {
    QDate date(today.year(), month, day);
    // With today at 10 March 2025, 24 December 2025 lies ahead and becomes 24 December 2024. A day
    // missing from this year, such as 29 February, is also looked up in the year before; if it is
    // missing there too, the invalid date is returned for the caller to notice.
    if (!date.isValid() || date > today) {
        date = QDate(today.year() - 1, month, day);
    }
    return date;
}

// Goes through the words from the left and returns the first date it can read, marking its words
// as used. It has to run before takeAmount(), or the "1" in "1 March" could be taken for the
// amount. Without a date it returns nothing and marks nothing.
std::optional<DateFound> findDate(std::vector<Token>& tokens, QDate today) {
    static const QRegularExpression kIso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    // The second dot is required. "12.50" therefore stays an amount, while "1.3." and "1.3.24" are
    // dates with the day first.
    static const QRegularExpression kDotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2,4})?$"));
    static const QRegularExpression kDay(QStringLiteral("^(\\d{1,2})(st|nd|rd|th|\\.)?$"));
    auto use = [&](std::size_t i) { tokens[i].used = true; };
    auto found = [](QDate d) { return DateFound{d, !d.isValid()}; };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].used) {
            continue;
        }
        const std::string& w = tokens[i].folded;
        // Past the end both stay empty and match none of the words below, so a match also proves
        // that the tokens at i + 1 and i + 2 exist.
        const std::string next = i + 1 < tokens.size() ? tokens[i + 1].folded : std::string();
        const std::string after = i + 2 < tokens.size() ? tokens[i + 2].folded : std::string();
        if (w == "today" || w == "heute") {
            use(i);
            return found(today);
        }
        if (w == "vorgestern" || (w == "day" && next == "before" && after == "yesterday")) {
            use(i);
            if (w == "day") {
                use(i + 1);
                use(i + 2);
                if (i > 0 && tokens[i - 1].folded == "the") {
                    use(i - 1);
                }
            }
            return found(today.addDays(-2));
        }
        if (w == "yesterday" || w == "gestern") {
            use(i);
            return found(today.addDays(-1));
        }
        for (const auto& [name, number] : kWeekdays) {
            if (w == name) {
                use(i);
                bool last = false;
                if (i > 0 && isOneOf(tokens[i - 1].folded, {"last", "letzten", "letzter", "vergangenen"})) {
                    use(i - 1);
                    last = true;
                } else if (i > 0 && isOneOf(tokens[i - 1].folded, {"on", "am"})) {
                    use(i - 1);
                }
                // Days back to the most recent such weekday, from 0 to 6, so the result is not in
                // the future. On a Wednesday (3), "friday" (5) gives (3 - 5 + 7) % 7 = 5 days
                // back.
                int back = (today.dayOfWeek() - number + 7) % 7;
                // If today is a Monday, "monday" means today, but "last monday" means a week ago.
                if (back == 0 && last) {
                    back = 7;
                }
                return found(today.addDays(-back));
            }
        }
        if (const auto m = kIso.match(QString::fromStdString(w)); m.hasMatch()) {
            use(i);
            // A written year is taken as it stands; nothing moves the date into the past here.
            return found(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()));
        }
        if (const auto m = kDotted.match(QString::fromStdString(w)); m.hasMatch()) {
            use(i);
            const int day = m.captured(1).toInt();
            const int month = m.captured(2).toInt();
            if (m.captured(3).isEmpty()) {
                // Without a year the date is placed in the past twelve months or so: "1.3."
                // becomes the latest 1 March up to today.
                return found(recentDay(today, month, day));
            }
            int year = m.captured(3).toInt();
            // Two digits mean the years from 2000, so "24" is 2024. The pattern also lets three
            // digits through, which are reported as an unclear date.
            if (m.captured(3).size() == 2) {
                year += 2000;
            } else if (m.captured(3).size() != 4) {
                return DateFound{QDate(), true};
            }
            return found(QDate(year, month, day));
        }
        // "March 1", "1 March", "1st of March", "1. März".
        if (const int month = monthOf(w); month != 0) {
            // The number after the month is tried before the one in front of it. "12 March 1" is
            // therefore read as 1 March and leaves the 12 free for the amount. If neither side has
            // a day, the word is no date and the search goes on.
            const auto dayAfter = kDay.match(QString::fromStdString(next));
            if (i + 1 < tokens.size() && !tokens[i + 1].used && dayAfter.hasMatch()) {
                use(i);
                use(i + 1);
                return found(recentDay(today, month, dayAfter.captured(1).toInt()));
            }
            // For "1st of March" d steps back over "of", so that the token before it is tested as
            // the day. The loop below then marks the day, "of" and the month.
            std::size_t d = i;
            if (d >= 1 && tokens[d - 1].folded == "of") {
                --d;
            }
            if (d >= 1 && !tokens[d - 1].used) {
                const auto dayBefore = kDay.match(QString::fromStdString(tokens[d - 1].folded));
                if (dayBefore.hasMatch()) {
                    for (std::size_t k = d - 1; k <= i; ++k) {
                        use(k);
                    }
                    return found(recentDay(today, month, dayBefore.captured(1).toInt()));
                }
            }
        }
    }
    return std::nullopt;
}

// ---- names ----------------------------------------------------------------------------------

struct NameHit {
    std::vector<const Named*> matches;
    std::size_t length = 0;  // tokens taken
};

// The longest run of words from `at` that names entries of `list` in full, or by first name.
NameHit matchName(const std::vector<Token>& tokens, std::size_t at, const std::vector<Named>& list) {
    // The inner minimum prevents the unsigned subtraction from wrapping when a caller passes a
    // position beyond the last token; the length is then 0 and the loop does not run. Longer runs
    // come first, so "Dan Brown" is preferred to "Dan". A name of more than four words can be hit
    // through its first word alone.
    for (std::size_t length = std::min<std::size_t>(4, tokens.size() - std::min(at, tokens.size()));
         length >= 1; --length) {
        std::string phrase;
        bool free = true;
        for (std::size_t k = at; k < at + length; ++k) {
            free = free && !tokens[k].used;
            phrase += (k == at ? "" : " ") + tokens[k].folded;
        }
        // A run that touches a used word is dropped, but a shorter one from the same start may
        // still be free.
        if (!free) {
            continue;
        }
        NameHit hit{{}, length};
        for (const Named& n : list) {
            if (fold(n.name) == phrase) {
                hit.matches.push_back(&n);
            }
        }
        // First names count only if no entry has exactly this name. With entries "Dan" and "Dan
        // Brown", "dan" means the former; with "Dan Brown" and "Dan Smith" both are returned and
        // the caller must ask.
        if (hit.matches.empty() && length == 1) {
            for (const Named& n : list) {
                const std::string full = fold(n.name);
                if (full.substr(0, full.find(' ')) == phrase) {
                    hit.matches.push_back(&n);
                }
            }
        }
        if (!hit.matches.empty()) {
            return hit;
        }
    }
    return {};
}

// Up to three words after a marker that could be the name of something new.
std::pair<std::string, std::size_t> newName(const std::vector<Token>& tokens, std::size_t at) {
    std::string name;
    std::size_t length = 0;
    for (std::size_t k = at; k < tokens.size() && length < 3; ++k) {
        const Token& t = tokens[k];
        // A number, a currency or a marker shows that the name is over: "Lisbon 30 euro" yields
        // "Lisbon". If the very first word stops the loop, the name is empty and the length 0.
        if (t.used || stopwords().count(t.folded) || isMarker(t.folded) || numberWord(t.folded) ||
            digitAmount(t) || currencyWord(t.folded)) {
            break;
        }
        // Built from the words as written, because this text becomes the label of the new group or
        // wallet.
        name += (name.empty() ? "" : " ") + t.raw;
        ++length;
        if (t.breakAfter) {
            break;
        }
    }
    return {name, length};
}

// Turns entries into choices the user can pick from. The hint is put on each choice of the list;
// readExpense() uses it to tell groups from friends in a mixed list.
Json choicesOf(const std::vector<const Named*>& list, const char* hint = nullptr) {
    Json choices = Json::array();
    for (const Named* n : list) {
        Json c = Json::object();
        c["id"] = n->id;
        c["label"] = n->name;
        if (hint != nullptr) {
            c["hint"] = hint;
        }
        choices.push_back(std::move(c));
    }
    return choices;
}

// Gives a whole list the shape of a set of matches for choicesOf(). The pointers stay valid as
// long as the list is not changed.
std::vector<const Named*> all(const std::vector<Named>& list) {
    std::vector<const Named*> out;
    for (const Named& n : list) {
        out.push_back(&n);
    }
    return out;
}

// One open point of a draft: the field to be settled and the choices for it. Drafts collect these
// in their "options" array, next to the matching entry in "reasons".
Json option(const char* field, Json choices) {
    Json o = Json::object();
    o["field"] = field;
    o["choices"] = std::move(choices);
    return o;
}

// ---- one clause -----------------------------------------------------------------------------

struct Clause {
    std::vector<Token> tokens;
    // The clause's words joined by spaces. It is rebuilt from the tokens, so the punctuation
    // stripped by tokenize() is gone.
    std::string source;
};

// A rough test for splitting only: it ignores the used flags and also says yes to a number that
// later turns out to be part of a date.
bool hasAmount(const std::vector<Token>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
        return digitAmount(t).has_value() || numberWord(t.folded).has_value();
    });
}

// Splits after a sentence ("." ";" "!" "?"), and at "and", "und", "then", "dann" and "," only where
// both sides carry an amount, so "with Bo and Cy" stays one clause.
std::vector<Clause> clauses(const std::vector<Token>& tokens) {
    // For a joining word end and start differ by one, which drops the word itself. After
    // punctuation they are equal, since the mark is no token.
    struct Cut {
        std::size_t end;    // the clause before ends here
        std::size_t start;  // the next one starts here
        bool always;
    };
    std::vector<Cut> cuts;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (isOneOf(tokens[i].folded, {"and", "und", "then", "dann"}) && i > 0) {
            // "one hundred and twenty" is one number.
            if (numberWord(tokens[i - 1].folded) && i + 1 < tokens.size() &&
                numberWord(tokens[i + 1].folded)) {
                continue;
            }
            cuts.push_back(Cut{i, i + 1, false});
        } else if (tokens[i].breakAfter && i + 1 < tokens.size()) {
            // Punctuation after the last token opens no cut, as nothing would follow it.
            cuts.push_back(Cut{i + 1, i + 1, tokens[i].sentenceEnd});
        }
    }
    auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<Token>(tokens.begin() + static_cast<long>(std::min(from, to)),
                                  tokens.begin() + static_cast<long>(to));
    };
    std::vector<Clause> out;
    std::size_t start = 0;
    for (std::size_t c = 0; c < cuts.size(); ++c) {
        const Cut& cut = cuts[c];
        if (cut.end < start) {
            continue;
        }
        // The right side reaches to the next sentence end, so an amount in a later sentence does
        // not count. In "Lunch 12 with Bo and Cy. Taxi 8." the 8 would otherwise cause a split
        // between Bo and Cy.
        std::size_t nextEnd = tokens.size();
        for (std::size_t k = c + 1; k < cuts.size(); ++k) {
            if (cuts[k].always) {
                nextEnd = cuts[k].end;
                break;
            }
        }
        std::vector<Token> left = slice(start, cut.end);
        if (cut.always || (hasAmount(left) && hasAmount(slice(cut.start, nextEnd)))) {
            out.push_back(Clause{std::move(left), {}});
            // start moves only when a cut is accepted. After a rejected one the words, with the
            // "and" between them, stay in the running clause.
            start = cut.start;
        }
    }
    // The rest after the last accepted cut. For an empty text this is a clause without tokens,
    // which interpret() skips.
    out.push_back(Clause{slice(start, tokens.size()), {}});
    for (Clause& c : out) {
        for (const Token& t : c.tokens) {
            c.source += (c.source.empty() ? "" : " ") + t.raw;
        }
    }
    return out;
}

// The friend, group or wallet an entry goes to. One of three things is filled: named for a single
// match, several when the words fit more than one entry, or newName for something to be created.
struct Target {
    std::string kind;  // "friend", "group", "wallet"
    const Named* named = nullptr;
    std::vector<const Named*> several;
    std::string newName;  // an unknown name after "in" / "wallet"
};

// Reads one clause. It keeps references to the clause, the directory and the scope, so these have
// to outlive it. question() marks no words and can be tried first; draft() uses the words up and
// is meant to be called once.
class ClauseReader {
  public:
    ClauseReader(Clause& clause, const Directory& dir, const std::optional<RequestScope>& scope, QDate today)
        : c_(clause), t_(clause.tokens), dir_(dir), scope_(scope), today_(today) {}

    // Returns nothing unless the clause ends in a question mark or starts with a question word.
    // Otherwise it looks at the words from the left for a name that fits exactly one entry.
    // Without such a name it falls back to the scope's group, then to the only wallet, and at last
    // to the caller's own balance, so a recognised question gets an answer of some kind.
    std::optional<Question> question() {
        const bool asks =
            (!t_.empty() && t_.back().question) || (!t_.empty() && isQuestionStart(t_.front().folded));
        if (!asks) {
            return std::nullopt;
        }
        Question q;
        q.sourceText = c_.source;
        const bool spend =
            std::any_of(t_.begin(), t_.end(), [](const Token& t) { return isSpendWord(t.folded); });
        const bool wallet =
            std::any_of(t_.begin(), t_.end(), [](const Token& t) { return isWalletWord(t.folded); });
        for (std::size_t i = 0; i < t_.size(); ++i) {
            if (wallet) {
                if (auto hit = matchName(t_, i, dir_.wallets); hit.matches.size() == 1) {
                    return withSubject(q, "walletBalance", "wallet", *hit.matches.front());
                }
            }
            // Once the question mentions a wallet, a group's name counts only if it also asks
            // about spending.
            if (auto hit = matchName(t_, i, dir_.groups); hit.matches.size() == 1 && (spend || !wallet)) {
                // If the same words name a friend as well, a question without a spending word goes
                // to the friend, which the next test picks up.
                if (spend || matchName(t_, i, dir_.friends).matches.empty()) {
                    return withSubject(q, "groupSpending", "group", *hit.matches.front());
                }
            }
            if (auto hit = matchName(t_, i, dir_.friends); hit.matches.size() == 1 && !spend) {
                return withSubject(q, "balance", "friend", *hit.matches.front());
            }
        }
        // "How much did we spend?" names no group, so the group the request was made in is used,
        // provided the directory lists it.
        if (scope_ && spend && scope_->kind == "group") {
            for (const Named& g : dir_.groups) {
                if (g.id == scope_->id) {
                    return withSubject(q, "groupSpending", "group", g);
                }
            }
        }
        if (wallet && dir_.wallets.size() == 1) {
            return withSubject(q, "walletBalance", "wallet", dir_.wallets.front());
        }
        q.metric = "balance";
        q.subjectKind = "me";
        return q;
    }

    // An entry draft, or nothing when the clause names no amount and no entry.
    std::optional<Json> draft(const std::string& key) {
        const auto date = findDate(t_, today_);
        const auto amount = takeAmount();
        std::optional<std::string> currency = amount ? amount->currency : std::nullopt;
        if (!currency) {
            currency = takeCurrency();
        }
        const bool settle =
            std::any_of(t_.begin(), t_.end(), [](const Token& t) { return isBackWord(t.folded); });
        bool income = false;
        bool wallet = false;
        for (Token& t : t_) {
            if (!t.used && isIncomeWord(t.folded)) {
                income = true;
            }
            if (isWalletWord(t.folded)) {
                wallet = true;
            }
        }
        // Read before the target readers mark their words, so a category word inside a name still
        // counts. It stays empty when nothing fits, because the test below needs to know that.
        const std::string category = categoryOf(income);
        std::vector<std::string> reasons;
        Json options = Json::array();
        Json d = Json::object();
        d["key"] = key;
        // Settlement goes before wallet, and wallet before expense. With a wallet as the scope, a
        // clause without a settlement word is booked in a wallet even if it does not mention one.
        if (settle) {
            d["kind"] = "settlement";
        } else if (wallet || income || (scope_ && scope_->kind == "wallet")) {
            d["kind"] = "walletTx";
        } else {
            d["kind"] = "expense";
        }
        const std::string kind = d["kind"];
        // Without an amount, only a clause that names what it is about becomes a draft.
        if (!amount && category.empty() && !settle && !wallet && !income && !hasTargetMarker()) {
            // interpret() reports such a clause through Reading::partial and does not spend a key
            // on it.
            return std::nullopt;
        }
        // The currency of the chosen group or wallet. It stays empty for friends, settlements and
        // targets that are new or unclear.
        std::string scopeCurrency;
        if (kind == "settlement") {
            readSettlement(d, reasons, options);
        } else if (kind == "walletTx") {
            scopeCurrency = readWallet(d, reasons, options, income);
        } else {
            scopeCurrency = readExpense(d, reasons, options);
        }
        if (!amount) {
            // Put in front, because the reader called above may already have added its own
            // reasons.
            reasons.insert(reasons.begin(), "amountUnclear");
        }
        if (date && date->unclear) {
            reasons.push_back("dateUnclear");
        }
        d["reasons"] = reasons;
        d["sourceText"] = c_.source;
        // The field is left out when no amount was found, so a missing amount differs from an
        // amount of 0.
        if (amount) {
            d["amountCents"] = amount->cents;
        }
        // A currency in the text comes first, then that of the group or wallet, then the first in
        // the directory, and EUR if the directory has none.
        d["currency"] = currency                  ? *currency
                        : !scopeCurrency.empty()  ? scopeCurrency
                        : dir_.currencies.empty() ? std::string("EUR")
                                                  : dir_.currencies.front();
        // Has to come after the target readers, since it keeps the words they did not mark.
        d["description"] = description();
        d["category"] = category.empty() ? "general" : category;
        // An unclear date gives an empty string and a missing date gives today, so a mistyped date
        // is not quietly booked on today.
        d["dateISO"] = date ? (date->unclear ? std::string() : date->date.toString(Qt::ISODate).toStdString())
                            : today_.toString(Qt::ISODate).toStdString();
        // The keys in the order the client's record lists them.
        Json ordered = Json::object();
        // This list also acts as a filter: a field set in d but not named here does not reach the
        // result, so a new field must be added in both places. Fields that were not set are
        // skipped.
        for (const char* k :
             {"key",      "kind",        "reasons",      "sourceText",     "amountCents",
              "currency", "description", "category",     "dateISO",        "targetKind",
              "targetId", "payer",       "shareMode",    "counterpartyId", "settleDirection",
              "walletId", "txDirection", "createTarget", "targetLabel",    "counterpartyLabel"}) {
            if (d.contains(k)) {
                ordered[k] = d[k];
            }
        }
        ordered["options"] = std::move(options);
        return ordered;
    }

    // Whether the clause shares with someone ("with Bo") even without an amount.
    bool hasTargetMarker() const {
        return std::any_of(t_.begin(), t_.end(), [](const Token& t) {
            return isOneOf(t.folded, {"with", "mit"});
        });
    }

  private:
    static Question withSubject(Question q, const char* metric, const char* kind, const Named& n) {
        q.metric = metric;
        q.subjectKind = kind;
        q.subjectId = n.id;
        q.subjectName = n.name;
        return q;
    }

    // Finds the amount, marks its words and takes in a currency next to it. Figures anywhere in
    // the clause go before number words, so in "one pizza 12" the amount is 12 and not 1.
    std::optional<Amount> takeAmount() {
        std::optional<Amount> found;
        for (std::size_t i = 0; i < t_.size() && !found; ++i) {
            if (t_[i].used) {
                continue;
            }
            if (auto a = digitAmount(t_[i])) {
                a->first = a->last = i;
                found = a;
            }
        }
        for (std::size_t i = 0; i < t_.size() && !found; ++i) {
            if (!t_[i].used && numberWord(t_[i].folded)) {
                found = wordAmount(t_, i);
            }
        }
        if (!found) {
            return std::nullopt;
        }
        for (std::size_t k = found->first; k <= found->last; ++k) {
            t_[k].used = true;
        }
        const std::size_t before = found->first;
        std::size_t after = found->last + 1;
        // "50 cents"
        if (after < t_.size() && isOneOf(t_[after].folded, {"cent", "cents"})) {
            t_[after].used = true;
            // The number was read as whole units: "50" came in as 5000 and becomes 50 here. No
            // currency is looked up beside it; draft() then searches the rest of the clause.
            found->cents /= 100;
            return found;
        }
        auto currencyAt = [&](std::size_t i) -> std::optional<std::string> {
            if (i >= t_.size() || t_[i].used) {
                return std::nullopt;
            }
            if (auto c = currencyWord(t_[i].folded)) {
                return c;
            }
            // Next to an amount a code counts in either case, so "12 eur" works; takeCurrency() is
            // stricter because it searches the whole clause.
            return currencyCode(t_[i].raw);
        };
        // A currency attached to the figure, as in "€12", settles the matter, and the neighbours
        // stay free for other steps.
        if (!found->currency) {
            if (auto c = currencyAt(after)) {
                found->currency = c;
                t_[after].used = true;
                ++after;
                // "twelve euro fifty", "12 dollars 50"
                if (after < t_.size() && !t_[after].used) {
                    std::optional<std::int64_t> cents;
                    // A second number below 100 after the currency is the minor unit. In "twelve
                    // euro fifty", "fifty" is read as 5000, divided to 50 and added to 1200, which
                    // gives 1250.
                    if (auto w = wordAmount(t_, after); w && w->cents < 10000) {
                        cents = w->cents / 100;
                        for (std::size_t k = w->first; k <= w->last; ++k) {
                            t_[k].used = true;
                        }
                    } else if (auto d = digitAmount(t_[after]);
                               d && !d->currency && d->cents < 10000 && d->cents % 100 == 0) {
                        cents = d->cents / 100;
                        t_[after].used = true;
                    }
                    if (cents) {
                        found->cents += *cents;
                        if (after + 1 < t_.size() && isOneOf(t_[after + 1].folded, {"cent", "cents"})) {
                            t_[after + 1].used = true;
                        }
                    }
                }
            } else if (before > 0) {
                // Only if no currency follows is the word in front looked at, as in "CHF 12".
                if (auto b = currencyAt(before - 1)) {
                    found->currency = b;
                    t_[before - 1].used = true;
                }
            }
        }
        return found;
    }

    // Used when no currency stands beside the amount. Any currency word counts, wherever it is in
    // the clause.
    std::optional<std::string> takeCurrency() {
        for (Token& t : t_) {
            if (t.used) {
                continue;
            }
            if (auto c = currencyWord(t.folded)) {
                t.used = true;
                return c;
            }
            // A code elsewhere in the text only counts in capitals ("ALL" is a word too).
            if (auto c = currencyCode(t.raw);
                c && QString::fromStdString(t.raw) == QString::fromStdString(*c)) {
                // Marking the code also keeps "in CHF" from being read as a new group called
                // "CHF", since newName() stops at used words.
                t.used = true;
                return c;
            }
        }
        return std::nullopt;
    }

    std::string categoryOf(bool income) {
        for (const Token& t : t_) {
            if (t.used) {
                continue;
            }
            if (auto key = categoryOfWord(t.folded)) {
                return *key;
            }
        }
        // Income without a category word is booked as salary. An empty result tells draft() that
        // nothing was named; it writes "general" later.
        return income ? "salary" : "";
    }

    // A name after one of the markers, searched in `lists` in turn; marks what it read.
    std::optional<Target> afterMarker(
        std::initializer_list<const char*> markers,
        std::initializer_list<std::pair<const char*, const std::vector<Named>*>> lists, const char* newKind) {
        for (std::size_t i = 0; i < t_.size(); ++i) {
            if (t_[i].used || std::none_of(markers.begin(), markers.end(),
                                           [&](const char* m) { return t_[i].folded == m; })) {
                continue;
            }
            std::size_t at = i + 1;
            if (at < t_.size() &&
                isOneOf(t_[at].folded, {"the", "my", "der", "dem", "den", "meiner", "meinem"})) {
                ++at;
            }
            for (const auto& [kind, list] : lists) {
                NameHit hit = matchName(t_, at, *list);
                if (hit.matches.empty()) {
                    continue;
                }
                // Marker, article and name are marked together, so none of them shows up in the
                // description.
                markUsed(i, at + hit.length);
                Target target{kind, nullptr, {}, {}};
                if (hit.matches.size() == 1) {
                    target.named = hit.matches.front();
                } else {
                    target.several = hit.matches;
                }
                return target;
            }
            // Reached after all lists have failed. "30 for pizza in Lisbon" without a group of
            // that name leads to a new group "Lisbon".
            if (newKind != nullptr) {
                const auto [name, length] = newName(t_, at);
                if (!name.empty()) {
                    markUsed(i, at + length);
                    return Target{newKind, nullptr, {}, name};
                }
            }
        }
        return std::nullopt;
    }

    // A bare name anywhere in the clause.
    std::optional<Target> bareName(
        std::initializer_list<std::pair<const char*, const std::vector<Named>*>> lists) {
        for (std::size_t i = 0; i < t_.size(); ++i) {
            if (t_[i].used || stopwords().count(t_[i].folded)) {
                continue;
            }
            for (const auto& [kind, list] : lists) {
                NameHit hit = matchName(t_, i, *list);
                if (!hit.matches.empty()) {
                    markUsed(i, i + hit.length);
                    Target target{kind, nullptr, {}, {}};
                    if (hit.matches.size() == 1) {
                        target.named = hit.matches.front();
                    } else {
                        target.several = hit.matches;
                    }
                    return target;
                }
            }
        }
        return std::nullopt;
    }

    // Marks from up to, but not including, to. Positions beyond the last token are ignored, so
    // callers need not check their ends.
    void markUsed(std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < t_.size(); ++k) {
            t_[k].used = true;
        }
    }

    // The entry the request was made from, or null if the scope is absent, of another kind, or has
    // an id that is not in the list.
    const Named* scoped(const char* kind, const std::vector<Named>& list) const {
        if (!scope_ || scope_->kind != kind) {
            return nullptr;
        }
        for (const Named& n : list) {
            if (n.id == scope_->id) {
                return &n;
            }
        }
        return nullptr;
    }

    // Who paid, when the clause names someone before "paid" or after "paid by".
    std::optional<std::vector<const Named*>> namedPayer(const std::vector<Named>& people) {
        // "paid by Bo" is tried first, because the name there comes after the verb and the second
        // loop looks for names in front of it.
        for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
            if (isPaidWord(t_[i].folded) && isOneOf(t_[i + 1].folded, {"by", "von"})) {
                NameHit hit = matchName(t_, i + 2, people);
                if (!hit.matches.empty()) {
                    markUsed(i, i + 2 + hit.length);
                    return hit.matches;
                }
            }
        }
        for (std::size_t i = 0; i < t_.size(); ++i) {
            NameHit hit = matchName(t_, i, people);
            if (hit.matches.empty()) {
                continue;
            }
            std::size_t verb = i + hit.length;
            // One "hat" or "has" may stand between name and verb, as in "Bo hat bezahlt 30". Apart
            // from that the verb must follow the name at once.
            if (verb < t_.size() && isOneOf(t_[verb].folded, {"hat", "has"})) {
                ++verb;
            }
            if (verb < t_.size() && isPaidWord(t_[verb].folded)) {
                markUsed(i, verb + 1);
                return hit.matches;
            }
        }
        return std::nullopt;
    }

    // Looks for the target from the clearest sign to the weakest: a group after "in", a friend or
    // group after "with", a friend who paid, a bare name, and last the request's scope. It then
    // works out who paid and returns the group's currency, or an empty string where there is none
    // to go by.
    std::string readExpense(Json& d, std::vector<std::string>& reasons, Json& options) {
        auto payer = std::optional<std::vector<const Named*>>();
        // Only "in" may create a group. An unknown name after "with" is not turned into anything,
        // and the later steps get their turn.
        std::optional<Target> target = afterMarker({"in", "im"}, {{"group", &dir_.groups}}, "group");
        if (!target) {
            target =
                afterMarker({"with", "mit"}, {{"friend", &dir_.friends}, {"group", &dir_.groups}}, nullptr);
        }
        if (!target) {
            // "Bo paid 30 for dinner": the payer is the friend it is shared with.
            payer = namedPayer(dir_.friends);
            if (payer) {
                // With several friends of that name the target stays without a named entry, which
                // leads to "personUnclear" and a choice further down.
                target = Target{"friend",
                                payer->size() == 1 ? payer->front() : nullptr,
                                payer->size() == 1 ? std::vector<const Named*>{} : *payer,
                                {}};
            }
        }
        if (!target) {
            target = bareName({{"friend", &dir_.friends}, {"group", &dir_.groups}});
        }
        if (!target) {
            if (const Named* f = scoped("friend", dir_.friends)) {
                target = Target{"friend", f, {}, {}};
            } else if (const Named* g = scoped("group", dir_.groups)) {
                target = Target{"group", g, {}, {}};
            }
        }
        d["shareMode"] = "equal";
        if (!target) {
            reasons.push_back("targetUnclear");
            // Friends come first without a hint, then the groups marked "group", so that one list
            // can offer both.
            Json choices = choicesOf(all(dir_.friends));
            for (auto& c : choicesOf(all(dir_.groups), "group")) {
                choices.push_back(std::move(c));
            }
            options.push_back(option("target", std::move(choices)));
            d["payer"] = "me";
            return {};
        }
        // A group still to be created has no id, members or currency, so the payer is the caller
        // and the currency is left to draft().
        if (!target->newName.empty()) {
            d["targetKind"] = "group";
            Json create = Json::object();
            create["kind"] = "group";
            create["name"] = target->newName;
            d["createTarget"] = std::move(create);
            d["payer"] = "me";
            d["targetLabel"] = target->newName;
            return {};
        }
        d["targetKind"] = target->kind;
        if (!target->named) {
            reasons.push_back(target->kind == "friend" ? "personUnclear" : "targetUnclear");
            options.push_back(target->kind == "friend" ? option("person", choicesOf(target->several))
                                                       : option("group", choicesOf(target->several)));
            d["payer"] = "me";
            return {};
        }
        d["targetId"] = target->named->id;
        d["targetLabel"] = target->named->name;
        if (target->kind == "friend") {
            // If the target was found through its payer, those words are already used and a new
            // search would miss them, hence the check of payer first. After "with Bo" no payer has
            // been looked for yet, so it is done here.
            const bool friendPaid = payer.has_value() || namedPayer(dir_.friends).has_value();
            d["payer"] = friendPaid ? "person" : "me";
            return {};
        }
        // A group: the payer is the caller unless a member is named as having paid.
        if (!payer) {
            // Searched among this group's members and not in the friend list, so the payer's id
            // comes from the group.
            payer = namedPayer(target->named->members);
        }
        if (payer && payer->size() == 1) {
            d["payer"] = "person";
            d["counterpartyId"] = payer->front()->id;
            d["counterpartyLabel"] = payer->front()->name;
        } else if (payer) {
            d["payer"] = "person";
            // The group itself is settled at this point; only the member who paid is left open,
            // with the matching members as choices.
            reasons.push_back("payerUnclear");
            options.push_back(option("person", choicesOf(*payer)));
        } else {
            d["payer"] = "me";
        }
        return target->named->currency;
    }

    // Finds the other person and the direction of the payment. The first friend named in the
    // clause counts. If nobody is named, the scope's friend is used, and the direction stays
    // "i_paid_them".
    void readSettlement(Json& d, std::vector<std::string>& reasons, Json& options) {
        // "Bo paid me back": the friend is named before the verb and "me" follows.
        bool theyPaid = false;
        std::optional<Target> who;
        for (std::size_t i = 0; i < t_.size() && !who; ++i) {
            NameHit hit = matchName(t_, i, dir_.friends);
            if (hit.matches.empty()) {
                continue;
            }
            bool paidBefore = false;
            // These scans include used words on purpose or not at all by flag: they compare the
            // text alone, so a verb counts wherever it stands before the name.
            for (std::size_t k = 0; k < i; ++k) {
                paidBefore = paidBefore || isPaidWord(t_[k].folded) || isBackWord(t_[k].folded);
            }
            bool meAfter = false;
            for (std::size_t k = i + hit.length; k < t_.size(); ++k) {
                meAfter = meAfter || isOneOf(t_[k].folded, {"me", "mir", "mich"});
            }
            theyPaid = !paidBefore && meAfter;
            markUsed(i, i + hit.length);
            who = Target{"friend",
                         hit.matches.size() == 1 ? hit.matches.front() : nullptr,
                         hit.matches.size() == 1 ? std::vector<const Named*>{} : hit.matches,
                         {}};
        }
        // Verbs and pronouns have done their work and are marked, so "back", "me" or "them" do not
        // end up in the description.
        for (Token& t : t_) {
            if (isBackWord(t.folded) || isPaidWord(t.folded) ||
                isOneOf(t.folded, {"me", "mir", "mich", "them"})) {
                t.used = true;
            }
        }
        if (!who) {
            if (const Named* f = scoped("friend", dir_.friends)) {
                who = Target{"friend", f, {}, {}};
            }
        }
        d["settleDirection"] = theyPaid ? "they_paid_me" : "i_paid_them";
        if (!who || !who->named) {
            reasons.push_back("personUnclear");
            // Offers the friends the name fits, or the whole friend list if no name was found.
            options.push_back(option("person", choicesOf(who ? who->several : all(dir_.friends))));
            return;
        }
        d["counterpartyId"] = who->named->id;
        d["counterpartyLabel"] = who->named->name;
    }

    // Looks for the wallet beside a wallet word, then after a preposition, then in the scope, and
    // finally takes the only wallet there is. Returns the wallet's currency, or an empty string if
    // the wallet is new or unclear.
    std::string readWallet(Json& d, std::vector<std::string>& reasons, Json& options, bool income) {
        for (Token& t : t_) {
            // "received" merely tells the direction and is dropped from the description. "salary"
            // names a category as well and is kept, since it says what the entry is about.
            if (isIncomeWord(t.folded) && !categoryOfWord(t.folded)) {
                t.used = true;
            }
        }
        d["txDirection"] = income ? "income" : "expense";
        std::optional<Target> target;
        // "wallet Travel", "in wallet Travel", "Travel wallet"
        for (std::size_t i = 0; i < t_.size() && !target; ++i) {
            if (!isWalletWord(t_[i].folded)) {
                continue;
            }
            NameHit hit = matchName(t_, i + 1, dir_.wallets);
            std::size_t from = i;
            std::size_t to = i + 1 + hit.length;
            if (hit.matches.empty() && i > 0) {
                std::size_t start = i;
                // Steps back over at most three words to find a name in front, as in "Travel
                // wallet". The nearest start is tried first, so the shortest fitting name wins.
                while (start > 0 && i - start < 3) {
                    --start;
                    NameHit before = matchName(t_, start, dir_.wallets);
                    // The name has to end right before the wallet word; a name further away
                    // belongs to something else.
                    if (!before.matches.empty() && start + before.length == i) {
                        hit = before;
                        from = start;
                        to = i + 1;
                        break;
                    }
                }
            }
            if (!hit.matches.empty()) {
                markUsed(from, to);
                target = Target{"wallet",
                                hit.matches.size() == 1 ? hit.matches.front() : nullptr,
                                hit.matches.size() == 1 ? std::vector<const Named*>{} : hit.matches,
                                {}};
                // Some of these, such as "into" and "aus", are neither stopwords nor filtered in
                // description(), so unmarked they would show up there.
                if (i > 0 && isOneOf(t_[i - 1].folded, {"in", "from", "to", "into", "aus", "im", "ins"})) {
                    t_[i - 1].used = true;
                }
                break;
            }
            // No known wallet stands beside the word. It is marked either way, and the words after
            // it are tried as the name of a new wallet. In "my wallet 20" the 20 is already used,
            // so no name results and the search goes on below.
            t_[i].used = true;
            if (i > 0 && isOneOf(t_[i - 1].folded, {"in", "from", "to", "into", "aus", "im", "ins"})) {
                t_[i - 1].used = true;
            }
            const auto [name, length] = newName(t_, i + 1);
            if (!name.empty()) {
                markUsed(i + 1, i + 1 + length);
                target = Target{"wallet", nullptr, {}, name};
            }
        }
        if (!target) {
            // Without a kind for new names, an unknown word after "in" or "from" does not create a
            // wallet here; that takes the word "wallet" itself.
            target = afterMarker({"in", "im", "to", "into", "from"}, {{"wallet", &dir_.wallets}}, nullptr);
        }
        if (!target) {
            if (const Named* w = scoped("wallet", dir_.wallets)) {
                target = Target{"wallet", w, {}, {}};
            } else if (dir_.wallets.size() == 1) {
                // With a single wallet in the directory there is nothing to ask, so it is taken
                // without being named.
                target = Target{"wallet", &dir_.wallets.front(), {}, {}};
            }
        }
        if (!target) {
            reasons.push_back("targetUnclear");
            options.push_back(option("wallet", choicesOf(all(dir_.wallets))));
            return {};
        }
        if (!target->newName.empty()) {
            Json create = Json::object();
            create["kind"] = "wallet";
            create["name"] = target->newName;
            d["createTarget"] = std::move(create);
            d["targetLabel"] = target->newName;
            return {};
        }
        if (!target->named) {
            reasons.push_back("targetUnclear");
            options.push_back(option("wallet", choicesOf(target->several)));
            return {};
        }
        // Wallet drafts carry the id in "walletId"; "targetId" and "targetKind" are left out for
        // them.
        d["walletId"] = target->named->id;
        d["targetLabel"] = target->named->name;
        return target->named->currency;
    }

    // Joins the words no step has used, as written and in their order. "Pizza 30 with Bo
    // yesterday" leaves "Pizza" when Bo is a known friend. The result may be empty.
    std::string description() const {
        std::string out;
        for (const Token& t : t_) {
            if (t.used || stopwords().count(t.folded) ||
                isOneOf(t.folded, {"with", "mit", "in", "im", "by"})) {
                continue;
            }
            out += (out.empty() ? "" : " ") + t.raw;
        }
        // The app's limit for a description, counted in UTF-16 units.
        QString text = QString::fromStdString(out);
        if (text.size() > 120) {
            text.truncate(120);
            // The cut may fall inside a character made of two UTF-16 units, such as an emoji; the
            // remaining first half is removed because it is not valid text alone.
            if (text.back().isHighSurrogate()) {
                text.chop(1);
            }
        }
        return text.trimmed().toStdString();
    }

    Clause& c_;
    // Refers to the tokens inside c_, so marks set through it change the clause itself.
    std::vector<Token>& t_;
    const Directory& dir_;
    const std::optional<RequestScope>& scope_;
    QDate today_;
};

// Counts typical words of both languages over the whole text, before it is split. A tie, including
// an empty text, gives English. "Kaffee 3 gestern" scores one to nothing for German.
std::string languageOf(const std::vector<Token>& tokens) {
    int german = 0;
    int english = 0;
    for (const Token& t : tokens) {
        if (isOneOf(t.folded,
                    {"mit", "und", "gestern", "heute", "fur", "ich", "habe", "hat", "bezahlt", "im", "zuruck",
                     "wie", "viel", "schulde", "vorgestern", "speichere", "ausgegeben", "mir"}) ||
            (germanNumber(t.folded) && !englishNumbers().count(t.folded))) {
            ++german;
        }
        if (isOneOf(t.folded, {"with", "and", "yesterday", "today", "for", "i", "paid", "in", "how", "much",
                               "owe", "back", "me", "save", "spent", "the"}) ||
            englishNumbers().count(t.folded)) {
            ++english;
        }
    }
    return german > english ? "de" : "en";
}

}  // namespace

// Brings text to the form all comparisons use: lower case, with accents split off and dropped.
// "Zwölf" becomes "zwolf". Both sides of a comparison need this treatment, so names from the
// directory are folded as well. The spelling "ue" for "ü" is left alone, which is why "fuer" has
// its own entry among the stopwords.
std::string fold(const std::string& text) {
    const QString decomposed =
        QString::fromStdString(text).toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        if (ch.category() == QChar::Mark_NonSpacing) {
            continue;
        }
        // "ß" has no decomposed form, so it has to be replaced by hand.
        if (ch == QChar(0x00DF)) {
            out += QStringLiteral("ss");
            continue;
        }
        out += ch;
    }
    return out.toStdString();
}

// The date depends on the zone: 0 ms is 1 January 1970 in UTC but still 31 December 1969 in New
// York. An empty or unknown zone name falls back to UTC instead of failing.
QDate todayIn(const std::string& zone, std::int64_t nowMs) {
    QTimeZone tz(QByteArray::fromStdString(zone.empty() ? std::string("UTC") : zone));
    if (!tz.isValid()) {
        tz = QTimeZone::utc();
    }
    return QDateTime::fromMSecsSinceEpoch(nowMs, tz).date();
}

// Each clause ends up as a question, as a draft, or, if it is neither, in the partial flag. The
// results keep the order of the clauses within their own list.
Reading interpret(const std::string& text, const Directory& directory,
                  const std::optional<RequestScope>& scope, QDate today) {
    Reading reading;
    std::vector<Token> tokens = tokenize(text);
    reading.language = languageOf(tokens);
    if (!tokens.empty() && isOneOf(tokens.front().folded, {"save", "speichere", "speichern"})) {
        reading.saveAtOnce = true;
        // Set before clauses() copies the tokens, so the copies carry the mark. The word stays in
        // place and still appears in the source text of the first clause.
        tokens.front().used = true;
    }
    int key = 0;
    for (Clause& clause : clauses(tokens)) {
        if (clause.tokens.empty()) {
            continue;
        }
        ClauseReader reader(clause, directory, scope, today);
        // Asked first, because draft() would turn the numbers of a question into an entry.
        if (auto q = reader.question()) {
            reading.questions.push_back(std::move(*q));
            continue;
        }
        // The counter rises only when a draft was made, so the keys run "d1", "d2" without gaps,
        // whatever lies between them.
        if (auto d = reader.draft("d" + std::to_string(key + 1))) {
            reading.drafts.push_back(std::move(*d));
            ++key;
        } else {
            reading.partial = true;
        }
    }
    return reading;
}

// Builds a JSGF grammar whose sentences have the shape interpret() reads. The callback known says
// which words the recogniser can handle; currencies, category words and names are checked with it,
// while the fixed words of the grammar are written without a check. New sentence forms here need a
// matching reader above.
std::string spokenGrammar(const Directory& directory, const std::function<bool(const std::string&)>& known) {
    auto alternatives = [&](const std::vector<std::string>& words) {
        std::string out;
        std::set<std::string> seen;
        for (const std::string& w : words) {
            // Unknown words are skipped before they reach the set, and a repeated word is kept at
            // its first place.
            if (known(w) && seen.insert(w).second) {
                out += (out.empty() ? "" : " | ") + w;
            }
        }
        return out;
    };
    // Speech is recognised in English: its category words only.
    std::vector<std::string> things;
    for (const CategoryWords& row : categoryTable()) {
        things.insert(things.end(), row.english.begin(), row.english.end());
    }
    // Names as sequences of known words ("dan brown"); a name with an unknown word cannot be heard.
    std::vector<std::string> names;
    static const QRegularExpression kNotLetters(QStringLiteral("[^a-z']+"));
    // Friends, groups and wallets share one rule, so the grammar also allows a wallet's name after
    // "with". Sorting out the kinds is left to interpret().
    for (const auto* list : {&directory.friends, &directory.groups, &directory.wallets}) {
        for (const Named& n : *list) {
            // Anything but letters and apostrophes separates words, so "Trip 2024" is offered as
            // "trip"; matchName() can still find the entry by its first word.
            const QStringList words =
                QString::fromStdString(fold(n.name)).split(kNotLetters, Qt::SkipEmptyParts);
            std::string phrase;
            bool all = !words.isEmpty();
            for (const QString& w : words) {
                all = all && known(w.toStdString());
                phrase += (phrase.empty() ? "" : " ") + w.toStdString();
            }
            // The same name in two lists, or two names that differ only in digits, is offered
            // once.
            if (all && std::find(names.begin(), names.end(), phrase) == names.end()) {
                names.push_back(phrase);
            }
        }
    }
    std::string nameRule;
    for (const std::string& n : names) {
        nameRule += (nameRule.empty() ? "" : " | ") + n;
    }
    std::string g = "#JSGF V1.0;\ngrammar said;\n";
    g += "<digit> = one | two | three | four | five | six | seven | eight | nine;\n";
    g += "<teen> = ten | eleven | twelve | thirteen | fourteen | fifteen | sixteen | seventeen | eighteen | "
         "nineteen;\n";
    g += "<tens> = twenty | thirty | forty | fifty | sixty | seventy | eighty | ninety;\n";
    // <small> covers 1 to 99, <hundreds> goes up to 999 and <number> up to 999999. These are
    // combinations wordAmount() can add up, for example "two hundred and five" as 205.
    g += "<small> = <digit> | <teen> | <tens> [<digit>];\n";
    g += "<hundreds> = <small> | <digit> hundred [[and] <small>];\n";
    g += "<number> = <hundreds> | <hundreds> thousand [[and] <hundreds>];\n";
    g += "<currency> = " +
         alternatives(
             {"euro", "euros", "dollar", "dollars", "pound", "pounds", "franc", "francs", "yen", "bucks"}) +
         ";\n";
    // Allows "twelve euro fifty cents" and "fifty cents", the two uses of the minor unit that
    // takeAmount() knows.
    g += "<amount> = <number> [<currency> [<small> [cents]]] | <small> cents;\n";
    g += "<thing> = " + alternatives(things) + ";\n";
    g += "<weekday> = monday | tuesday | wednesday | thursday | friday | saturday | sunday;\n";
    g += "<day> = today | yesterday | the day before yesterday | [on | last] <weekday>;\n";
    std::string entry = "[<thing>] <amount> [for] [<thing>] [<day>]";
    std::string lines;
    // Without a usable name <name> would be an empty rule, so it and all that refers to it are
    // left out, and the simple entry and the balance question remain.
    if (!nameRule.empty()) {
        g += "<name> = " + nameRule + ";\n";
        g += "<target> = [split] with <name> | in <name> | [in | to | from] wallet <name>;\n";
        entry =
            "[<thing>] <amount> [for] [<thing>] [<target>] [<day>] | <name> paid <amount> [for] [<thing>] "
            "[<day>]"
            " | <name> paid me back <amount> [<day>] | i paid <name> back <amount> [<day>]";
        lines =
            " | how much do i owe <name> | how much does <name> owe me | what is my balance with <name>"
            " | how much did we spend in <name>";
    }
    g += "<entry> = " + entry + ";\n";
    // One utterance holds at most two entries. Each contains an <amount>, which is what clauses()
    // looks for on both sides of "and".
    g += "public <said> = [save] <entry> [and <entry>] | what is my balance" + lines + ";\n";
    return g;
}

}  // namespace tobrix::server::assistant
