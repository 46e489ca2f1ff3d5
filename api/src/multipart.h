#pragma once

#include <QByteArray>
#include <QHttpMultiPart>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace tobrix::api {

// One file part: the content in memory, or a local file streamed while sending.
struct UploadFile {
    std::optional<QByteArray> bytes;
    std::optional<QString> path;  // used when bytes is none
    QString filename;
    QString contentType;
};

// A multipart request body: file parts, then plain text fields, each in insertion order.
struct MultipartBody {
    QList<QPair<QString, UploadFile>> files;
    QList<QPair<QString, QString>> fields;

    // Builds a fresh form for one attempt. Throws std::invalid_argument for an invalid media type
    // and std::runtime_error for a file that cannot be opened, before anything is sent.
    std::unique_ptr<QHttpMultiPart> toFormData() const;
};

// "name" or "filename" text for a Content-Disposition parameter: CR and LF (and other control
// characters) removed, '"' and '\' escaped, so a picked file name cannot break the part header.
QByteArray dispositionParameter(const QString& value);

// Whether text is a media type "type/subtype" with optional "; key=value" parameters.
bool isValidMediaType(const QString& text);

}  // namespace tobrix::api
