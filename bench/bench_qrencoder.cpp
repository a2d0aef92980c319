// Time to encode one QR Code symbol as makeQrPixmap does (level M, version 19
// or larger, automatic mask), for document texts of 100, 600 and 2000 bytes.
#include "core/blanks/qrencoder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>

#include <cstdio>
#include <memory>

namespace {

// A document-like text (names, numbers, a date) of exactly `bytes` UTF-8 bytes.
QByteArray documentText(int bytes)
{
    const QString sample = QStringLiteral(
        "Иванов Иван Иванович; диплом 1124 № 0012345; рег. № 417; 30.06.2024; "
        "специальность 09.02.07 Информационные системы и программирование; ");
    QByteArray text;
    // Cycles through the sample and appends each character's UTF-8 bytes while they fit; Cyrillic
    // letters take two bytes, so the text can stop one byte short.
    for (int i = 0;; i = (i + 1) % sample.size()) {
        const QByteArray c = QString(sample.at(i)).toUtf8();
        if (text.size() + c.size() > bytes)
            break;
        text += c;
    }
    // Pads with '0' to exactly `bytes`: for 100, a text that stopped at 99 bytes gets one '0'.
    text.append(bytes - text.size(), '0');
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    auto encoder = std::make_unique<QrEncoder>();
    std::printf("%8s %8s %14s %16s\n", "bytes", "version", "encode, us", "makeQrPixmap, us");
    for (int bytes : {100, 600, 2000}) {
        const QByteArray text = documentText(bytes);
        const QString qtext = QString::fromUtf8(text);
        // Fewer rounds for 2000 bytes, where each encode takes longer.
        const int rounds = bytes <= 600 ? 2000 : 500;

        // An untimed first encode with the same arguments as the timed loop; a failure ends the
        // bench before any timing.
        if (!encoder->encode(1, 19, true, -1, text.constData(), text.size())) {
            std::printf("%8d  encoding failed\n", bytes);
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i)
            encoder->encode(1, 19, true, -1, text.constData(), text.size());
        const double encodeUs = timer.nsecsElapsed() / 1000.0 / rounds;

        QPixmap pixmap;
        timer.restart();
        for (int i = 0; i < rounds; ++i)
            makeQrPixmap(qtext, pixmap);
        const double pixmapUs = timer.nsecsElapsed() / 1000.0 / rounds;

        // version is read after the last encode, so it is the one chosen for this text.
        std::printf("%8d %8d %14.1f %16.1f\n", text.size(), encoder->version, encodeUs, pixmapUs);
    }
    return 0;
}
