// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Synthetic covers shared by the benchmarks' corpus generators.
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <random>
#include <string>

namespace velmora::bench {

// A square JPEG cover, different per seed, with enough texture (shapes and
// grain) that its size is like a real cover's rather than a flat gradient's.
inline std::string make_cover_jpeg(int seed, int side = 600, int quality = 90) {
    QImage img(side, side, QImage::Format_RGB32);
    std::mt19937 rng(static_cast<unsigned>(seed) * 7919u + 1u);
    const int hue = (seed * 37) % 360;
    {
        QPainter p(&img);
        QLinearGradient g(0, 0, side, side);
        g.setColorAt(0, QColor::fromHsv(hue, 200, 230));
        g.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 180, 60));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 60; ++i) {
            p.setBrush(QColor::fromHsv(static_cast<int>(rng() % 360), 150, 200, 120));
            const int w = side / 30 + static_cast<int>(rng() % static_cast<unsigned>(side / 4));
            const int h = side / 30 + static_cast<int>(rng() % static_cast<unsigned>(side / 4));
            p.drawEllipse(static_cast<int>(rng() % static_cast<unsigned>(side)),
                          static_cast<int>(rng() % static_cast<unsigned>(side)), w, h);
        }
    }
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int d = static_cast<int>(rng() % 17) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                           std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", quality);
    return out.toStdString();
}

}  // namespace velmora::bench
