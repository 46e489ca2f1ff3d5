// Peak memory of every reader of pictures (previews, drops and pastes; the receipt encoder; the
// letterhead picture) for pictures whose decoding could outgrow the bound: a 178-byte GIF on an
// 8192×8192 screen, greyscale and colour 8000×8000 PNGs and a 48-megapixel JPEG, each read in a
// fresh process and in one where a receipt was prepared before. Every figure should stay under
// kPictureMemoryBytes; the run fails when one does not.
//
// Each case runs in a child process of its own: the peak resident size is reset (Linux
// clear_refs), the reader runs, and the peak above the size before it is the figure.
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <cstdio>
#include <functional>
#include <vector>

#include "features/receipts/public/receipt_image.h"
#include "features/statement/public/letterhead_page.h"
#include "platform/files/picked_file.h"
#include "platform/files/picture_check.h"
#include "testing/picture_samples.h"

using namespace tobrix;

namespace {

// Finds the line "<field>: <number> kB" and gives its number, or -1 when the status file cannot be
// opened.
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    return line.match(text).captured(1).toLongLong();
}

// Writing 5 sets VmHWM back to the present resident size. The buffered byte reaches the kernel at
// the latest when `refs` closes on return, before the caller takes its readings.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// One flat colour gives a small file whose decoded form is large: 8000×6000 at 4 bytes a pixel is
// 192,000,000 bytes.
QByteArray jpegOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 150));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter(&out, "jpeg").write(image);
    return bytes;
}

struct Reader {
    const char* name;
    std::function<bool(const QByteArray&)> read;  // whether the picture was taken
};

struct Picture {
    const char* name;
    QByteArray bytes;
};

// Travels through a pipe as raw bytes, so it must stay trivially copyable. A negative peak means
// that nothing was measured.
struct Figure {
    qint64 peakKb = -1;
    bool taken = false;
};

// Forks a child that inherits the picture in memory, lets it run the reader and gets the figure
// back through a pipe. The parent never decodes, so no case leaves memory behind for the next.
Figure measure(const Reader& reader, const QByteArray& bytes, bool afterReceipt, const QByteArray& receipt) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // Runs before the peak is reset, so only what the encoder leaves behind in the process can
        // affect the figure, not its own peak.
        if (afterReceipt) {
            receipts::encodeReceiptJpeg(receipt, receipts::kFullRendition.maxWidth,
                                        receipts::kFullRendition.quality);
        }
        Figure figure;
        if (resetPeak()) {
            // The child starts with the parent's memory, so the size before is subtracted: 60,000
            // kB before and a peak of 95,000 kB give 35,000.
            const qint64 before = statusKb("VmRSS");
            figure.taken = reader.read(bytes);
            figure.peakKb = statusKb("VmHWM") - before;
        }
        const ssize_t written = write(pipeEnds[1], &figure, sizeof figure);
        // _exit skips the exit handlers and the flush of stdio buffers copied from the parent,
        // which could print the parent's lines a second time.
        _exit(written == ssize_t(sizeof figure) ? 0 : 1);
    }
    // With this end left open, the read below would wait forever for a child that died without
    // writing; closed, it sees the end of the pipe and the figure stays unmeasured.
    close(pipeEnds[1]);
    Figure figure;
    if (read(pipeEnds[0], &figure, sizeof figure) != ssize_t(sizeof figure)) {
        figure = Figure{};
    }
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child, so that the 24 cases (3 readers, 4 pictures, 2 states) leave no zombies.
    waitpid(child, &status, 0);
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The readers refuse a picture in different ways: an empty optional, empty bytes, a null
    // pointer or an exception. The lambdas turn these into false, which is printed but does not
    // fail the run.
    const std::vector<Reader> readers = {
        {"preview, drop, paste",
         [](const QByteArray& b) { return platform::decodeImageLimited(b).has_value(); }},
        {"receipt encoder",
         [](const QByteArray& b) {
             try {
                 return !receipts::encodeReceiptJpeg(b, receipts::kFullRendition.maxWidth,
                                                     receipts::kFullRendition.quality)
                             .isEmpty();
             } catch (const receipts::UnreadableImage&) {
                 return false;
             }
         }},
        {"letterhead picture",
         [](const QByteArray& b) {
             try {
                 return statement::decodeRasterSource(b) != nullptr;
             } catch (const statement::LetterheadException&) {
                 return false;
             }
         }},
    };
    const std::vector<Picture> pictures = {
        {"GIF 178 B, 8192x8192 screen", test::gifOnScreen(8192, 8192)},
        {"greyscale PNG 8000x8000", test::blackPng(8000, 8000, 0)},
        {"colour PNG 8000x8000", test::blackPng(8000, 8000, 2)},
        {"JPEG 8000x6000", jpegOf(8000, 6000)},
    };
    const QByteArray receipt = jpegOf(2800, 2100);
    std::printf("bound: %lld MiB; Qt allocation limit: %d MB\n",
                platform::kPictureMemoryBytes / (1024 * 1024), QImageReader::allocationLimit());
    std::printf("%-22s %-28s %-8s %14s %14s\n", "reader", "picture", "", "fresh", "after receipt");
    bool within = true;
    for (const Reader& reader : readers) {
        for (const Picture& picture : pictures) {
            const Figure fresh = measure(reader, picture.bytes, false, receipt);
            const Figure after = measure(reader, picture.bytes, true, receipt);
            const auto show = [](const Figure& f) {
                return QStringLiteral("%1 MB %2")
                    .arg(f.peakKb < 0 ? QStringLiteral("?")
                                      : QString::number(double(f.peakKb) / 1024, 'f', 1))
                    .arg(f.taken ? QStringLiteral("read") : QStringLiteral("refused"))
                    .toStdString();
            };
            std::printf("%-22s %-28s %-8s %14s %14s\n", reader.name, picture.name, "", show(fresh).c_str(),
                        show(after).c_str());
            // An unmeasured figure fails the run just as one over the bound does. Figures are in
            // kB and the bound in bytes, hence the factor 1024.
            for (const Figure& f : {fresh, after}) {
                within = within && f.peakKb >= 0 && f.peakKb * 1024 <= platform::kPictureMemoryBytes;
            }
        }
    }
    std::printf(within ? "every reader stayed within the bound\n" : "a reader went over the bound\n");
    return within ? 0 : 1;
}
