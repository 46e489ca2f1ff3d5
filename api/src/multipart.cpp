/*
 * Builds a multipart form from uploads and text fields, checking or escaping the text that goes
 * into the part headers. Media types pass a small grammar check, names and file names an escaper,
 * and the first file part that cannot be used ends the build with an exception. Content given by
 * path is not loaded here: its open device belongs to the form, so the form must live until
 * sending is over.
 */
#include "api/src/multipart.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkRequest>
#include <stdexcept>

namespace tobrix::api {
namespace {

bool isTokenChar(QChar c) {
    // Leaves 0x21 to 0x7E: spaces, control characters, DEL and everything beyond ASCII are out
    // before the separators are looked at.
    if (c.unicode() > 0x7E || c.unicode() <= 0x20) {
        return false;
    }
    static const QString kSeparators = QStringLiteral("()<>@,;:\\\"/[]?={}");
    return !kSeparators.contains(c);
}

bool isToken(QStringView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (!isTokenChar(c)) {
            return false;
        }
    }
    return true;
}

bool isQuotedString(QStringView text) {
    if (text.size() < 2 || text.front() != QLatin1Char('"') || text.back() != QLatin1Char('"')) {
        return false;
    }
    // The bounds leave out both outer quotes. A backslash takes the next character with it, which
    // must also lie inside: in "a\" (four characters) the escape at 2 moves i to 3, the closing
    // quote, and the text is refused.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return false;
        }
        if (c == QLatin1Char('\\')) {
            ++i;  // the escaped character
            if (i + 1 >= text.size()) {
                return false;
            }
        } else if (c == QLatin1Char('"')) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isValidMediaType(const QString& text) {
    // Splitting yields at least one part even for empty text, so front() has something to read; an
    // empty type then fails for want of a slash.
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char(';'));
    const QStringView type = parts.front().trimmed();
    const qsizetype slash = type.indexOf(QLatin1Char('/'));
    if (slash < 0 || !isToken(type.left(slash)) || !isToken(type.mid(slash + 1))) {
        return false;
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView param = parts[i].trimmed();
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // eq is -1 without an equals sign and 0 without a name. A trailing semicolon leaves an
        // empty parameter, which is refused here too.
        if (eq <= 0 || !isToken(param.left(eq))) {
            return false;
        }
        const QStringView value = param.mid(eq + 1);
        if (!isToken(value) && !isQuotedString(value)) {
            return false;
        }
    }
    return true;
}

QByteArray dispositionParameter(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out.append(QLatin1Char('\\'));
        }
        out.append(c);
    }
    return out.toUtf8();
}

std::unique_ptr<QHttpMultiPart> MultipartBody::toFormData() const {
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto& [name, file] : files) {
        if (!isValidMediaType(file.contentType)) {
            throw std::invalid_argument("Invalid media type: " + file.contentType.toStdString());
        }
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, file.contentType.toUtf8());
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=\"" + dispositionParameter(name) + "\"; filename=\"" +
                                  dispositionParameter(file.filename) + "\""));
        // An empty byte array that is present still counts as content and gives an empty part;
        // only nullopt moves on to the path.
        if (file.bytes) {
            part.setBody(*file.bytes);
        } else if (file.path) {
            auto device = std::make_unique<QFile>(*file.path);
            if (!device->open(QIODevice::ReadOnly)) {
                throw std::runtime_error("Cannot read file " + file.path->toStdString() + ": " +
                                         device->errorString().toStdString());
            }
            // The part only borrows the device. Until release() the unique_ptr owns it, then the
            // form does, so an exception from a later part frees it together with the form.
            part.setBodyDevice(device.get());
            device.release()->setParent(form.get());  // streamed while sending, freed with the form
        } else {
            throw std::invalid_argument("Upload part " + name.toStdString() +
                                        " has neither bytes nor a path");
        }
        form->append(part);
    }
    for (const auto& [name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=\"" + dispositionParameter(name) + "\""));
        part.setBody(value.toUtf8());
        form->append(part);
    }
    return form;
}

}  // namespace tobrix::api
