#include "base/PngEncoder.h"

#include "base/Deflate.h"

#include <QColorSpace>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace zandrel::PngEncoder {

namespace {

void putBigEndian(QByteArray& out, std::uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// The CRC of a chunk whose type begins at `start` and whose data runs to the end of `out`.
std::uint32_t chunkCrc(const QByteArray& out, qsizetype start)
{
    const uLong crc = crc32_z(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(out.constData() + start),
                              static_cast<z_size_t>(out.size() - start));
    return static_cast<std::uint32_t>(crc);
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    putBigEndian(out, chunkCrc(out, start));
}

// One row of the image as PNG samples (RGBA or RGB, unpremultiplied).
void rowSamples(const QImage& image, int y, bool alpha, std::uint8_t* out)
{
    const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const int w = image.width();
    if (!alpha) {
        // Four pixels to three words at a time: 0xffRRGGBB byte-swapped and shifted is R, G, B
        // in memory order.
        int x = 0;
        for (; x + 4 <= w; x += 4, out += 12) {
            const std::uint32_t p0 = qFromBigEndian(px[x]) >> 8, p1 = qFromBigEndian(px[x + 1]) >> 8;
            const std::uint32_t p2 = qFromBigEndian(px[x + 2]) >> 8, p3 = qFromBigEndian(px[x + 3]) >> 8;
            const std::uint32_t words[3] = {qToLittleEndian(p0 | p1 << 24), qToLittleEndian(p1 >> 8 | p2 << 16),
                                            qToLittleEndian(p2 >> 16 | p3 << 8)};
            std::memcpy(out, words, sizeof words);
        }
        for (; x < w; ++x, out += 3) {
            out[0] = static_cast<std::uint8_t>(qRed(px[x]));
            out[1] = static_cast<std::uint8_t>(qGreen(px[x]));
            out[2] = static_cast<std::uint8_t>(qBlue(px[x]));
        }
        return;
    }
    for (int x = 0; x < w; ++x, out += 4) {
        const QRgb p = qUnpremultiply(px[x]);
        out[0] = static_cast<std::uint8_t>(qRed(p));
        out[1] = static_cast<std::uint8_t>(qGreen(p));
        out[2] = static_cast<std::uint8_t>(qBlue(p));
        out[3] = static_cast<std::uint8_t>(qAlpha(p));
    }
}

// The Adler-32 checksum of the zlib stream, in a form the compiler vectorises: zlib's own takes
// a third as long as compressing a screen. A chunk's bytes are summed in sixteen lanes, each with
// a running total of its sums, which together give every byte's weight (its distance from the
// chunk's end) without a multiplication per byte. Chunks of 4096 keep the weighted sum in 32 bits.
std::uint32_t adler32Of(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t kBase = 65521;
    constexpr std::size_t kChunk = 4096;
    constexpr std::size_t kLanes = 16;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    while (size > 0) {
        const std::size_t n = std::min(size, kChunk);
        std::array<std::uint32_t, kLanes> lanes{};
        std::array<std::uint32_t, kLanes> running{};
        std::size_t i = 0;
        for (; i + kLanes <= n; i += kLanes) {
            for (std::size_t j = 0; j < kLanes; ++j) {
                lanes[j] += data[i + j];
                running[j] += lanes[j];
            }
        }
        std::uint32_t sum = 0;
        std::uint32_t weighted = 0;
        for (std::size_t j = 0; j < kLanes; ++j) {
            sum += lanes[j];
            weighted += static_cast<std::uint32_t>(kLanes) * running[j] - static_cast<std::uint32_t>(j) * lanes[j];
        }
        weighted += static_cast<std::uint32_t>(n - i) * sum;
        for (; i < n; ++i) {
            sum += data[i];
            weighted += static_cast<std::uint32_t>(n - i) * data[i];
        }
        b = static_cast<std::uint32_t>((b + std::uint64_t{a} * n + weighted) % kBase);
        a = (a + sum) % kBase;
        data += n;
        size -= n;
    }
    return b << 16 | a;
}

struct Strip {
    int firstRow = 0;
    int endRow = 0;
    bool last = false;
    std::uint8_t* deflated = nullptr; // room for Deflate::bound of the strip's filtered rows
    std::size_t deflatedRoom = 0;
    std::size_t deflatedSize = 0;
    uLong adler = 1;
    z_size_t rawLength = 0;
    bool ok = false;
};

constexpr std::size_t roundedUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Anonymous memory mapped for one encode and unmapped when it ends. The compressors' tables, the
// filtered rows and the compressed strips of every thread come from it, so the encode gives back
// everything it touched in one piece, whatever the allocator would have kept: glibc keeps the top
// of a thread's arena up to a threshold it raises after large frees, and its malloc_trim never
// trims it. Reserved, not committed: only the pages written become memory.
//
// Fresh memory costs a fault per page, which on some virtual machines is tens of microseconds:
// a 4K encode's ten megabytes of tables in 4 KiB pages took longer than the encode itself. The
// tables are therefore asked for in huge pages and faulted in by the calling thread before the
// workers start, a few faults in all (where huge pages are off, the workers fault 4 KiB pages as
// they go). The strips' room stays in small pages: only the few pages a strip writes are touched.
class Mapping {
public:
    static constexpr std::size_t kHugePage = 2 << 20;

    // The first `hugeBytes` (a multiple of kHugePage) are asked for in huge pages.
    Mapping(std::size_t hugeBytes, std::size_t bytes)
    {
        const std::size_t total = bytes + kHugePage;
        void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            return;
        m_base = static_cast<std::uint8_t*>(p);
        m_size = total;
        m_data = reinterpret_cast<std::uint8_t*>(roundedUp(reinterpret_cast<std::uintptr_t>(p), kHugePage));
        if (hugeBytes > 0 && ::madvise(m_data, hugeBytes, MADV_HUGEPAGE) == 0) {
            for (std::size_t at = 0; at < hugeBytes; at += kHugePage)
                static_cast<volatile std::uint8_t*>(m_data)[at] = 0;
        }
    }
    ~Mapping()
    {
        if (m_base)
            ::munmap(m_base, m_size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    std::uint8_t* data() const { return m_data; }

private:
    std::uint8_t* m_base = nullptr;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// Whether most pixels of the row repeat their left or upper neighbour exactly, as flat areas,
// window frames and text on a plain ground do. Such rows compress best unfiltered: the filters
// turn a glyph or a button seen elsewhere on the screen into bytes that depend on its
// surroundings, so the matcher no longer finds it. `above` is null for the image's first row.
bool repeatsItself(const QRgb* row, const QRgb* above, int width)
{
    int repeats = 0;
    for (int x = 1; x < width; ++x)
        repeats += row[x] == row[x - 1] || (above && row[x] == above[x]);
    return 2 * repeats >= width;
}

std::uint64_t absoluteSum(const std::uint8_t* bytes, std::size_t n)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = static_cast<std::int8_t>(bytes[i]);
        sum += static_cast<std::uint64_t>(v < 0 ? -v : v);
    }
    return sum;
}

// Filters one row into `out` (filter type byte first): unfiltered when the row repeats itself,
// else the one of None, Sub, Up and Paeth whose bytes have the smallest sum of absolute values
// (the usual heuristic; it suits photos and gradients, where exact repeats are rare). Average is
// left out: it almost never wins on screens and costs as much as Paeth.
class RowFilter {
public:
    explicit RowFilter(std::size_t rowBytes, int bytesPerPixel)
        : m_rowBytes(rowBytes),
          m_bpp(static_cast<std::size_t>(bytesPerPixel)),
          m_sub(rowBytes),
          m_up(rowBytes),
          m_paeth(rowBytes)
    {
    }

    void filter(const std::uint8_t* current, const std::uint8_t* previous, bool repeats, std::uint8_t* out)
    {
        const std::size_t n = m_rowBytes;
        if (repeats) {
            out[0] = 0;
            std::memcpy(out + 1, current, n);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= m_bpp ? current[i - m_bpp] : 0;
            const int b = previous[i];
            const int c = i >= m_bpp ? previous[i - m_bpp] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            m_sub[i] = static_cast<std::uint8_t>(current[i] - a);
            m_up[i] = static_cast<std::uint8_t>(current[i] - b);
            m_paeth[i] = static_cast<std::uint8_t>(current[i] - predicted);
        }
        const std::array<std::pair<std::uint8_t, const std::uint8_t*>, 4> candidates{
            {{0, current}, {1, m_sub.data()}, {2, m_up.data()}, {4, m_paeth.data()}}};
        std::uint64_t best = UINT64_MAX;
        const std::uint8_t* chosen = current;
        for (const auto& [type, bytes] : candidates) {
            if (const std::uint64_t sum = absoluteSum(bytes, n); sum < best) {
                best = sum;
                out[0] = type;
                chosen = bytes;
            }
        }
        std::memcpy(out + 1, chosen, n);
    }

private:
    std::size_t m_rowBytes;
    std::size_t m_bpp;
    std::vector<std::uint8_t> m_sub;
    std::vector<std::uint8_t> m_up;
    std::vector<std::uint8_t> m_paeth;
};

// Filters the strip's rows and deflates them as a raw stream: each strip but the last ends on a
// byte boundary (as a sync flush does), so the strips join into one valid deflate stream. One
// compressor serves one thread, which compresses its strips in turn, in working memory the
// encode lends it.
class StripCompressor {
public:
    static constexpr std::size_t kHistoryBytes = 32768;

    static std::size_t historyRows(std::size_t stride) { return (kHistoryBytes + stride - 1) / stride; }
    // The working memory for strips of at most `maxRows` rows of `stride` bytes.
    static std::size_t workspaceBytes(std::size_t stride, std::size_t maxRows)
    {
        return roundedUp(Deflate::workspaceBytes, 4096) + stride * (maxRows + historyRows(stride));
    }

    StripCompressor(const QImage& image, bool alpha, std::uint8_t* workspace)
        : m_image(image),
          m_alpha(alpha),
          m_rowBytes(static_cast<std::size_t>(image.width()) * (alpha ? 4u : 3u)),
          m_previous(m_rowBytes),
          m_current(m_rowBytes),
          m_filtered(workspace + roundedUp(Deflate::workspaceBytes, 4096)),
          m_filter(m_rowBytes, alpha ? 4 : 3),
          m_deflate(alpha ? 4 : 3, static_cast<int>(m_rowBytes + 1), workspace)
    {
    }

    void compress(Strip& strip)
    {
        const std::size_t stride = m_rowBytes + 1;
        // The rows just before the strip, filtered as their own strip filtered them, let matches
        // reach back across the seam as they would in one stream.
        const int historyRows = std::min(strip.firstRow, static_cast<int>(StripCompressor::historyRows(stride)));
        const int firstRow = strip.firstRow - historyRows;
        const std::size_t filteredSize = stride * static_cast<std::size_t>(strip.endRow - firstRow);
        if (firstRow > 0)
            rowSamples(m_image, firstRow - 1, m_alpha, m_previous.data());
        else
            std::fill(m_previous.begin(), m_previous.end(), std::uint8_t{0});
        std::uint8_t* out = m_filtered;
        for (int y = firstRow; y < strip.endRow; ++y, out += stride) {
            rowSamples(m_image, y, m_alpha, m_current.data());
            const auto* pixels = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
            const auto* above = y > 0 ? reinterpret_cast<const QRgb*>(m_image.constScanLine(y - 1)) : nullptr;
            m_filter.filter(m_current.data(), m_previous.data(), repeatsItself(pixels, above, m_image.width()), out);
            std::swap(m_previous, m_current);
        }
        const std::size_t start = stride * static_cast<std::size_t>(historyRows);
        strip.adler = adler32Of(m_filtered + start, filteredSize - start);
        strip.rawLength = filteredSize - start;
        const std::optional<std::size_t> written =
            m_deflate.compress(m_filtered, start, filteredSize, strip.last, strip.deflated, strip.deflatedRoom);
        strip.deflatedSize = written.value_or(0);
        strip.ok = written.has_value();
    }

private:
    const QImage& m_image;
    bool m_alpha;
    std::size_t m_rowBytes;
    std::vector<std::uint8_t> m_previous;
    std::vector<std::uint8_t> m_current;
    std::uint8_t* m_filtered;
    RowFilter m_filter;
    Deflate m_deflate;
};

// The colour space as an iCCP chunk: a profile name, a zero byte, compression method 0 and the
// ICC profile deflated. Empty for an image without a colour space, which readers take as sRGB.
QByteArray colourProfileChunk(const QImage& image)
{
    const QByteArray profile = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    if (profile.isEmpty())
        return {};
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    QByteArray deflated(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(profile.constData()),
                  static_cast<uLong>(profile.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    deflated.resize(static_cast<qsizetype>(size));
    QByteArray chunk("ICC Profile");
    chunk.append(char(0)); // the name's end
    chunk.append(char(0)); // deflate
    chunk.append(deflated);
    return chunk;
}

} // namespace

std::optional<QByteArray> encode(const QImage& source, int threads)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;

    const int cores = threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Strips of at least 64 rows: each seam costs a few bytes, and the rows before it filtered
    // twice.
    // Four strips a thread, taken in turn as threads come free: text takes the matcher several
    // times as long as a flat area, and one strip of dense text would otherwise hold up the file.
    const int stripCount = std::clamp(image.height() / 64, 1, cores * 4);
    std::vector<Strip> strips(static_cast<std::size_t>(stripCount));
    int maxRows = 0;
    for (int i = 0; i < stripCount; ++i) {
        Strip& s = strips[static_cast<std::size_t>(i)];
        s.firstRow = static_cast<int>(static_cast<long long>(image.height()) * i / stripCount);
        s.endRow = static_cast<int>(static_cast<long long>(image.height()) * (i + 1) / stripCount);
        s.last = i + 1 == stripCount;
        maxRows = std::max(maxRows, s.endRow - s.firstRow);
    }

    // One mapping: a workspace for each thread, then each strip's room for its compressed bytes.
    const int threadCount = std::min(cores, stripCount);
    const std::size_t stride = static_cast<std::size_t>(image.width()) * (alpha ? 4u : 3u) + 1;
    const std::size_t workspaceBytes =
        roundedUp(StripCompressor::workspaceBytes(stride, static_cast<std::size_t>(maxRows)), 4096);
    const std::size_t workspacesBytes = workspaceBytes * static_cast<std::size_t>(threadCount);
    // Huge pages where the workspaces fill one at least (a 4K screen's fill five): a small image
    // would have a whole one cleared for a few pages' work.
    const std::size_t hugeBytes =
        workspacesBytes >= Mapping::kHugePage ? roundedUp(workspacesBytes, Mapping::kHugePage) : 0;
    const std::size_t roomsStart = std::max(hugeBytes, workspacesBytes);
    std::size_t mappingBytes = roomsStart;
    for (Strip& s : strips) {
        s.deflatedRoom = Deflate::bound(stride * static_cast<std::size_t>(s.endRow - s.firstRow));
        mappingBytes += roundedUp(s.deflatedRoom, 64);
    }
    const Mapping mapping(hugeBytes, mappingBytes);
    if (!mapping.data())
        return std::nullopt;
    std::uint8_t* room = mapping.data() + roomsStart;
    for (Strip& s : strips) {
        s.deflated = room;
        room += roundedUp(s.deflatedRoom, 64);
    }
    {
        std::atomic<std::size_t> next{0};
        // A huge image can run out of memory in a worker: its strips stay unfinished and the
        // encode fails, where an exception would end the process.
        const auto work = [&image, alpha, &strips, &next, &mapping, workspaceBytes](int thread) {
            try {
                StripCompressor compressor(image, alpha,
                                           mapping.data() + workspaceBytes * static_cast<std::size_t>(thread));
                for (std::size_t i = next++; i < strips.size(); i = next++)
                    compressor.compress(strips[i]);
            } catch (const std::bad_alloc&) {
            }
        };
        std::vector<std::jthread> workers;
        for (int i = 1; i < threadCount; ++i)
            workers.emplace_back(work, i);
        work(0);
    }

    qsizetype idatSize = 2 + 4; // the zlib header and the checksum
    for (const Strip& s : strips) {
        if (!s.ok)
            return std::nullopt;
        idatSize += static_cast<qsizetype>(s.deflatedSize);
    }

    QByteArray header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width()));
    putBigEndian(header, static_cast<std::uint32_t>(image.height()));
    header.append(char(8)); // bit depth
    header.append(char(alpha ? 6 : 2)); // colour type: RGBA or RGB
    header.append(3, char(0)); // deflate, adaptive filtering, no interlace

    const QByteArray profile = colourProfileChunk(source);
    QByteArray png;
    png.reserve(8 + 12 + header.size() + (profile.isEmpty() ? 0 : 12 + profile.size()) + 12 + idatSize + 12);
    png.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    if (!profile.isEmpty())
        appendChunk(png, "iCCP", profile);
    // The strips straight into the file's one IDAT chunk.
    putBigEndian(png, static_cast<std::uint32_t>(idatSize));
    const qsizetype idatStart = png.size();
    png.append("IDAT", 4);
    png.append(char(0x78));
    png.append(char(0x01));
    uLong adler = 1;
    for (const Strip& s : strips) {
        png.append(reinterpret_cast<const char*>(s.deflated), static_cast<qsizetype>(s.deflatedSize));
        adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.rawLength));
    }
    putBigEndian(png, static_cast<std::uint32_t>(adler));
    putBigEndian(png, chunkCrc(png, idatStart));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace zandrel::PngEncoder
