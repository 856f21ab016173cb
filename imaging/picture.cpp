#include "imaging/picture.h"

#include "imaging/bmp.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/jpeg.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <atomic>
#include <algorithm>
#include <climits>
#include <limits>

namespace vlr {

namespace {

std::atomic<uint64_t> g_max_pixels{uint64_t(1) << 28};

// Picture files are read whole; nothing larger than this is read at all.
constexpr uint64_t kMaxPictureFileBytes = uint64_t(2) << 30;

std::string too_large(const std::string& name, uint64_t w, uint64_t h) {
    return name + ": the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
}

// Qt's own allocation guard, a second line behind the size check: the limit in pixels at up to
// 8 bytes each (16-bit RGBA), in MiB.
void set_qt_allocation_limit(uint64_t max_pixels) {
    const uint64_t mib = (max_pixels > (UINT64_MAX >> 3) ? UINT64_MAX : max_pixels * 8 + (uint64_t(1) << 20) - 1) >> 20;
    QImageReader::setAllocationLimit(int(std::min<uint64_t>(std::max<uint64_t>(mib, 1), INT_MAX)));
}

// Bits per pixel of the source as Qt reports it after decoding.
int qt_bit_depth(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
        return 24;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return 32;
    case QImage::Format_RGBX64:
        return 48;
    default:
        return image.depth();
    }
}

Picture from_qimage(const QImage& source) {
    Picture picture;
    picture.bit_depth = qt_bit_depth(source);
    const int w = source.width(), h = source.height();
    picture.rgb = RgbMap(w, h);
    if (source.hasAlphaChannel()) {
        // Unpremultiplied, so colours under transparent pixels survive.
        const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull()) throw std::bad_alloc();
        picture.opacity = OpacityMap(w, h);
        for (int y = 0; y < h; ++y) {
            const uchar* in = image.constScanLine(y);
            Rgb* out = picture.rgb.row(y);
            uint8_t* a = picture.opacity->row(y);
            for (int x = 0; x < w; ++x, in += 4) {
                out[x] = Rgb{in[0], in[1], in[2]};
                a[x] = in[3];
            }
        }
    } else {
        const QImage image = source.convertToFormat(QImage::Format_RGB888);
        if (image.isNull()) throw std::bad_alloc();
        for (int y = 0; y < h; ++y) {
            const uchar* in = image.constScanLine(y);
            Rgb* out = picture.rgb.row(y);
            for (int x = 0; x < w; ++x, in += 3) out[x] = Rgb{in[0], in[1], in[2]};
        }
    }
    return picture;
}

Picture decode_with_qt(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels) {
    if (bytes.size() > uint64_t(std::numeric_limits<qsizetype>::max()))
        throw Error(name + ": the file is too large");
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) throw Error(name + ": cannot be read");
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (!reader.canRead()) throw Error(name + ": not a picture file this program can read");
    const std::string format = reader.format().toUpper().toStdString();
    const QSize size = reader.size();
    if (size.isValid() && uint64_t(size.width()) * uint64_t(size.height()) > max_pixels)
        throw Error(too_large(name, uint64_t(size.width()), uint64_t(size.height())));
    set_qt_allocation_limit(max_pixels);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        const std::string why = reader.errorString().toStdString();
        throw Error(name + ": " + (why.empty() ? "the picture cannot be decoded" : why));
    }
    if (uint64_t(image.width()) * uint64_t(image.height()) > max_pixels)
        throw Error(too_large(name, uint64_t(image.width()), uint64_t(image.height())));
    Picture picture = from_qimage(image);
    picture.format = format.empty() ? "UNKNOWN" : format;
    return picture;
}

QImage to_qimage(const RgbMap& rgb, const OpacityMap* opacity) {
    const int w = rgb.width(), h = rgb.height();
    if (opacity) {
        QImage image(w, h, QImage::Format_RGBA8888);
        if (image.isNull()) throw std::bad_alloc();
        for (int y = 0; y < h; ++y) {
            uchar* out = image.scanLine(y);
            const Rgb* in = rgb.row(y);
            const uint8_t* a = opacity->row(y);
            for (int x = 0; x < w; ++x, out += 4) {
                out[0] = in[x].r;
                out[1] = in[x].g;
                out[2] = in[x].b;
                out[3] = a[x];
            }
        }
        return image;
    }
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull()) throw std::bad_alloc();
    for (int y = 0; y < h; ++y) {
        uchar* out = image.scanLine(y);
        const Rgb* in = rgb.row(y);
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = in[x].r;
            out[1] = in[x].g;
            out[2] = in[x].b;
        }
    }
    return image;
}

} // namespace

uint64_t max_picture_pixels() { return g_max_pixels.load(); }
void set_max_picture_pixels(uint64_t pixels) { g_max_pixels.store(pixels); }

namespace {

Picture decode_any(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels) {
    if (looks_like_bmp(bytes)) {
        BmpImage bmp = decode_bmp(bytes, name, max_pixels);
        Picture picture;
        picture.rgb = std::move(bmp.rgb);
        picture.opacity = std::move(bmp.alpha);
        picture.bit_depth = bmp.bits_per_pixel;
        picture.format = "BMP";
        return picture;
    }
    if (looks_like_jpeg(bytes)) {
        JpegImage jpeg = decode_jpeg(bytes, name, max_pixels);
        Picture picture;
        picture.rgb = std::move(jpeg.rgb);
        picture.bit_depth = jpeg.bits_per_pixel;
        picture.format = "JPEG";
        return picture;
    }
    if (bytes.empty()) throw Error(name + ": not a picture file this program can read");
    return decode_with_qt(bytes, name, max_pixels);
}

} // namespace

Picture decode_picture(std::span<const uint8_t> bytes, const std::string& name) {
    Picture picture = decode_any(bytes, name, max_picture_pixels());
    if (picture.rgb.empty()) throw Error(name + ": the picture has no pixels");
    return picture;
}

Picture load_picture(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path, kMaxPictureFileBytes);
    return decode_picture(bytes, path);
}

void save_picture(const std::string& path, const RgbMap& rgb, const OpacityMap* opacity, const SaveOptions& options) {
    if (opacity && (opacity->width() != rgb.width() || opacity->height() != rgb.height()))
        throw Error("Cannot save \"" + path + "\": the opacity map is " + std::to_string(opacity->width()) + " x " +
                    std::to_string(opacity->height()) + ", the picture " + std::to_string(rgb.width()) + " x " +
                    std::to_string(rgb.height()));
    if (rgb.width() < 1 || rgb.height() < 1) throw Error("Cannot save \"" + path + "\": the picture is empty");
    const std::string ext = file_extension(path);
    std::vector<uint8_t> bytes;
    if (ext == "bmp") {
        if (options.bmp32) {
            if (opacity) {
                bytes = encode_bmp(rgb, opacity);
            } else {
                const OpacityMap opaque(rgb.width(), rgb.height(), 255);
                bytes = encode_bmp(rgb, &opaque);
            }
        } else {
            bytes = encode_bmp(rgb, nullptr);
        }
    } else if (ext == "jpg" || ext == "jpeg") {
        if (options.jpeg_quality < 1 || options.jpeg_quality > 100)
            throw Error("JPEG quality must be between 1 and 100");
        JpegOptions jpeg;
        jpeg.quality = options.jpeg_quality;
        jpeg.grey = options.jpeg_grey;
        jpeg.progressive = options.jpeg_progressive;
        bytes = encode_jpeg(rgb, jpeg);
    } else {
        const QByteArray format = QByteArray::fromStdString(ext);
        if (ext.empty() || !QImageWriter::supportedImageFormats().contains(format))
            throw Error("Cannot save \"" + path + "\": \"" + ext + "\" is not a picture format this program can write");
        const QImage image = to_qimage(rgb, opacity);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (!writer.write(image))
            throw Error("Cannot save \"" + path + "\": " + writer.errorString().toStdString());
        buffer.close();
        bytes.assign(reinterpret_cast<const uint8_t*>(encoded.constData()),
                     reinterpret_cast<const uint8_t*>(encoded.constData()) + encoded.size());
    }
    write_file_atomic(path, bytes);
}

} // namespace vlr
