#include "skin/DirectRows.h"

#include <QPaintEngine>
#include <QPainter>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skin {

namespace {

// The image under the painter, or null when rows cannot be written to it directly.
QImage* DirectTarget(QPainter& g)
{
    if (!g.isActive() || g.opacity() < 1.0 || g.hasClipping() ||
        g.deviceTransform().type() > QTransform::TxTranslate)
        return nullptr;
    QPaintEngine* engine = g.paintEngine();
    auto* target = engine ? dynamic_cast<QImage*>(engine->paintDevice()) : nullptr;
    if (!target || (target->format() != QImage::Format_RGB32 &&
                    target->format() != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    return target;
}

// `within` in device coordinates, cut to the image and to the paint's system clip.
QRegion DeviceRegion(QPainter& g, const QImage& target, const QRegion& within)
{
    const QPoint offset = g.deviceTransform().map(QPointF(0, 0)).toPoint();
    const QRegion system = g.paintEngine()->systemClip();
    const QRegion allowed = system.isEmpty() ? QRegion(target.rect()) : system & target.rect();
    return within.translated(offset) & allowed;
}

// Copies one row of pixels. The rows go to a window's image that the X server reads next, not
// this thread: streaming stores write them without first reading each line into the cache,
// which saves a third of the memory traffic of a frame-sized copy.
void CopyRow(uchar* to, const uchar* from, size_t bytes)
{
#if defined(__SSE2__)
    while (bytes >= 4 && (reinterpret_cast<uintptr_t>(to) & 15) != 0) {
        std::memcpy(to, from, 4);
        to += 4;
        from += 4;
        bytes -= 4;
    }
    for (; bytes >= 64; bytes -= 64, to += 64, from += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
#endif
    std::memcpy(to, from, bytes);
}

}  // namespace

bool CopyRows(QPainter& g, QPoint at, const QImage& source, const QRegion& within)
{
    QImage* target = DirectTarget(g);
    if (!target || (source.format() != QImage::Format_RGB32 &&
                    source.format() != QImage::Format_ARGB32_Premultiplied))
        return false;
    const QPoint offset = g.deviceTransform().map(QPointF(0, 0)).toPoint();
    const QRect placed(at + offset, source.size());
    // Row addresses from the strides: scanLine() would check for sharing on every row.
    uchar* const to = target->bits();
    const uchar* const from = source.constBits();
    for (const QRect& r : DeviceRegion(g, *target, within) & placed) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            CopyRow(to + y * target->bytesPerLine() + r.left() * 4,
                    from + (y - placed.top()) * source.bytesPerLine() + (r.left() - placed.left()) * 4,
                    size_t(r.width()) * 4);
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed rows are in memory before anyone is told to read them
#endif
    return true;
}

bool ClearRows(QPainter& g, const QRegion& region)
{
    QImage* target = DirectTarget(g);
    if (!target)
        return false;
    uchar* const bits = target->bits();
    for (const QRect& r : DeviceRegion(g, *target, region)) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(bits + y * target->bytesPerLine() + r.left() * 4, 0, size_t(r.width()) * 4);
    }
    return true;
}

}  // namespace skin
