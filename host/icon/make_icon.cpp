// make_icon: writes the icon group of velkaro.exe from the square application image: the
// 256-pixel image as PNG, and 48, 32 and 16 pixels each with 16 colours, 256 colours and 32-bit
// colour with alpha, as device-independent bitmaps with their transparency masks. The scaling
// and the palettes are computed here, so the file depends on the image alone, not on the image
// tools a machine has.
// Usage: make_icon <image.png> <out.ico>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLargest = 256;
constexpr int kSizes[] = {48, 32, 16};
constexpr int kDepths[] = {4, 8, 32};

struct Rgba {
    int r, g, b, a;  // 0..255, not premultiplied
};

// One image of the group, row by row from the top.
struct Image {
    int size;
    std::vector<Rgba> pixels;
};

// For each target position along one axis, the source positions it covers and their shares.
std::vector<std::vector<std::pair<int, double>>> AxisWeights(int from, int to) {
    std::vector<std::vector<std::pair<int, double>>> weights(to);
    const double step = double(from) / to;
    for (int t = 0; t < to; ++t) {
        const double begin = t * step, end = (t + 1) * step;
        for (int s = int(std::floor(begin)); s < std::min(from, int(std::ceil(end))); ++s) {
            const double share = std::min(end, s + 1.0) - std::max(begin, double(s));
            if (share > 0) weights[t].push_back({s, share / step});
        }
    }
    return weights;
}

// The average of the source area each target pixel covers, weighted by opacity.
Image Scaled(const QImage& source, int size) {
    const auto xs = AxisWeights(source.width(), size);
    const auto ys = AxisWeights(source.height(), size);
    Image image{size, {}};
    image.pixels.reserve(size * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (auto [sy, wy] : ys[y]) {
                const auto* line = reinterpret_cast<const QRgba64*>(source.constScanLine(sy));
                for (auto [sx, wx] : xs[x]) {
                    const QRgba64 p = line[sx];
                    const double w = wx * wy * p.alpha() / 65535.0;
                    r += w * p.red();
                    g += w * p.green();
                    b += w * p.blue();
                    a += w;
                }
            }
            auto level = [a](double v) {
                return a > 0 ? std::clamp(int(std::lround(v / a * 255.0 / 65535.0)), 0, 255) : 0;
            };
            image.pixels.push_back(
                {level(r), level(g), level(b), std::clamp(int(std::lround(a * 255.0)), 0, 255)});
        }
    }
    return image;
}

bool Opaque(const Rgba& p) {
    return p.a >= 128;
}

int Distance(const Rgba& a, const Rgba& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Up to `count` colours for the opaque pixels (median cut), black for the unused entries.
std::vector<Rgba> Palette(const Image& image, int count) {
    using Box = std::vector<Rgba>;
    std::vector<Box> boxes(1);
    for (const Rgba& p : image.pixels)
        if (Opaque(p)) boxes[0].push_back(p);
    if (boxes[0].empty()) boxes.clear();
    auto channel = [](const Rgba& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; };
    // The channel with the widest range in a box, and that range.
    auto widest = [&](const Box& box) {
        std::pair<int, int> best{0, -1};
        for (int c = 0; c < 3; ++c) {
            const auto [lo, hi] = std::minmax_element(
                box.begin(), box.end(),
                [&](const Rgba& a, const Rgba& b) { return channel(a, c) < channel(b, c); });
            const int range = channel(*hi, c) - channel(*lo, c);
            if (range > best.second) best = {c, range};
        }
        return best;
    };
    while (int(boxes.size()) < count) {
        int split = -1, splitRange = 0, splitChannel = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            const auto [c, range] = widest(boxes[i]);
            if (range > splitRange) split = i, splitRange = range, splitChannel = c;
        }
        if (split < 0) break;  // every box holds one colour
        Box& box = boxes[split];
        std::stable_sort(box.begin(), box.end(), [&](const Rgba& a, const Rgba& b) {
            return channel(a, splitChannel) < channel(b, splitChannel);
        });
        // At the median, moved so that equal values stay on one side.
        auto middle = box.begin() + box.size() / 2;
        const int value = channel(*middle, splitChannel);
        auto cut = std::find_if(box.begin(), box.end(),
                                [&](const Rgba& p) { return channel(p, splitChannel) >= value; });
        if (cut == box.begin())
            cut = std::find_if(cut, box.end(),
                               [&](const Rgba& p) { return channel(p, splitChannel) > value; });
        Box upper(cut, box.end());
        box.erase(cut, box.end());
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgba> palette;
    for (const Box& box : boxes) {
        long r = 0, g = 0, b = 0;
        for (const Rgba& p : box) r += p.r, g += p.g, b += p.b;
        const long n = long(box.size());
        palette.push_back({int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n), 255});
    }
    palette.resize(count, Rgba{0, 0, 0, 255});
    return palette;
}

int Nearest(const std::vector<Rgba>& palette, const Rgba& p) {
    int best = 0;
    for (int i = 1; i < int(palette.size()); ++i)
        if (Distance(palette[i], p) < Distance(palette[best], p)) best = i;
    return best;
}

void Put16(QByteArray& out, int value) {
    out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

void Put32(QByteArray& out, quint32 value) {
    Put16(out, int(value & 0xffff));
    Put16(out, int(value >> 16));
}

// Rows of `bits` bits a pixel, padded to four bytes.
int RowBytes(int size, int bits) {
    return (size * bits + 31) / 32 * 4;
}

// The image as the icon resource's bitmap: header, palette, colours from the bottom row up,
// then the mask (set where the pixel is transparent).
QByteArray Bitmap(const Image& image, int bits) {
    const int size = image.size;
    const int colourRow = RowBytes(size, bits), maskRow = RowBytes(size, 1);
    QByteArray out;
    Put32(out, 40);
    Put32(out, quint32(size));
    Put32(out, quint32(size * 2));  // colours and mask
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);  // uncompressed
    Put32(out, quint32((colourRow + maskRow) * size));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);

    std::vector<Rgba> palette;
    if (bits < 32) {
        palette = Palette(image, 1 << bits);
        for (const Rgba& c : palette)
            out.append(char(c.b)).append(char(c.g)).append(char(c.r)).append('\0');
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(colourRow, '\0');
        for (int x = 0; x < size; ++x) {
            const Rgba& p = image.pixels[y * size + x];
            if (bits == 32) {
                char* at = row.data() + x * 4;
                at[0] = char(p.b), at[1] = char(p.g), at[2] = char(p.r), at[3] = char(p.a);
                continue;
            }
            const int index = Opaque(p) ? Nearest(palette, p) : 0;
            if (bits == 8) {
                row[x] = char(index);
            } else {
                row[x / 2] = char(row[x / 2] | (x % 2 ? index : index << 4));
            }
        }
        out.append(row);
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        for (int x = 0; x < size; ++x)
            if (!Opaque(image.pixels[y * size + x]))
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

// The 256-pixel image as an 8-bit RGBA PNG.
QByteArray Png(const Image& image) {
    QImage png(image.size, image.size, QImage::Format_ARGB32);
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x) {
            const Rgba& p = image.pixels[y * image.size + x];
            png.setPixel(x, y, qRgba(p.r, p.g, p.b, p.a));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    return bytes;
}

struct Entry {
    int size;
    int bits;
    QByteArray data;
};

QByteArray IconFile(const std::vector<Entry>& entries) {
    QByteArray out;
    Put16(out, 0);
    Put16(out, 1);  // icon
    Put16(out, int(entries.size()));
    quint32 offset = quint32(6 + 16 * entries.size());
    for (const Entry& e : entries) {
        out.append(char(e.size >= 256 ? 0 : e.size)).append(char(e.size >= 256 ? 0 : e.size));
        out.append(char(e.bits == 4 ? 16 : 0)).append('\0');
        Put16(out, 1);
        Put16(out, e.bits);
        Put32(out, quint32(e.data.size()));
        Put32(out, offset);
        offset += quint32(e.data.size());
    }
    for (const Entry& e : entries) out.append(e.data);
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon <image.png> <out.ico>\n");
        return 2;
    }
    QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull() || source.width() != source.height() || source.width() < kLargest) {
        std::fprintf(stderr, "make_icon: %s is not a square image of at least %d pixels\n", argv[1],
                     kLargest);
        return 1;
    }
    source.convertTo(QImage::Format_RGBA64);

    std::vector<Entry> entries{{kLargest, 32, Png(Scaled(source, kLargest))}};
    for (int size : kSizes) {
        const Image image = Scaled(source, size);
        for (int bits : kDepths) entries.push_back({size, bits, Bitmap(image, bits)});
    }
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(IconFile(entries)) < 0 || !out.commit()) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
