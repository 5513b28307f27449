// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the hicolor theme icons (velmora.png at every size a desktop asks
// for) from the window's .ico, at build time, so the two never drift apart.
//   make_icons <velmora.ico> <output dir>
// gives <output dir>/<N>x<N>/apps/velmora.png for each N below.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The entry of exactly `size`, else the smallest larger one scaled down,
// else the largest one scaled up.
QImage icon_for(const std::vector<QImage>& entries, int size) {
    const QImage* best = nullptr;
    for (const QImage& e : entries) {
        if (e.width() == size && e.height() == size) return e.convertToFormat(QImage::Format_ARGB32);
        const bool larger = e.width() >= size;
        if (!best) {
            best = &e;
        } else if (larger && (best->width() < size || e.width() < best->width())) {
            best = &e;
        } else if (!larger && best->width() < size && e.width() > best->width()) {
            best = &e;
        }
    }
    return best->convertToFormat(QImage::Format_ARGB32)
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icons <icon.ico> <output dir>\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    std::vector<QImage> entries;
    do {
        QImage img = reader.read();
        if (!img.isNull()) entries.push_back(img);
    } while (reader.jumpToNextImage());
    if (entries.empty()) {
        std::fprintf(stderr, "make_icons: cannot read %s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int size : SIZES) {
        const QString dir = QString("%1x%1/apps").arg(size);
        if (!out.mkpath(dir) || !icon_for(entries, size).save(out.filePath(dir + "/velmora.png"), "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}
