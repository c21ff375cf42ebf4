#include "base/Deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

namespace zandrel {

namespace {

// Three bytes, one pixel of an opaque image, as zlib: a gradient's pixels often repeat only
// once, and with four-byte matches alone the files of screens came out 12 % bigger.
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
constexpr int kHashBits = 16;
// Enough links to find a glyph drawn earlier in the window among a dark ground's many near
// repeats (a terminal's file grows by about 17 % at 32 links), and a match long enough to stop
// looking.
constexpr int kChainLinks = 64;
constexpr std::size_t kNiceLength = 128;
// Every string of a match goes into the hash chains, so that a glyph or a frame seen anywhere in
// the window is found again, except inside a run of the pixel to the left: there the left pixel's
// distance finds the bytes again without them, and putting a flat area's every string in the
// chains made a mostly flat screen take about a third longer. The run's last strings go in, for a
// match that starts on the ground just before a glyph.
constexpr std::size_t kLongRun = 32;
constexpr std::size_t kRunTailInserted = 8;
// As zlib's default: blocks short enough for their codes to follow a change of content.
constexpr std::size_t kBlockSymbols = 16384;
constexpr int kEndOfBlock = 256;

constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                      33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code lengths of its code-length alphabet.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::array<std::uint8_t, kMaxMatch + 1> kLengthCode = [] {
    std::array<std::uint8_t, kMaxMatch + 1> codes{};
    for (std::size_t code = 0; code < kLengthBase.size(); ++code)
        for (std::size_t length = kLengthBase[code];
             length < kLengthBase[code] + (1u << kLengthExtra[code]) && length <= kMaxMatch; ++length)
            codes[length] = static_cast<std::uint8_t>(code);
    codes[kMaxMatch] = 28; // 258 has a code of its own, not 227 + 31
    return codes;
}();

std::size_t distanceCode(std::size_t distance)
{
    if (distance <= 4)
        return distance - 1;
    const std::size_t v = distance - 1;
    const auto bit = static_cast<std::size_t>(std::bit_width(v)) - 1;
    return 2 * bit + ((v >> (bit - 1)) & 1);
}

std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The hash of the three bytes at `p` (a fourth must follow them).
std::uint32_t hashOf(const std::uint8_t* p) { return ((load32(p) & 0xffffffu) * 2654435761u) >> (32 - kHashBits); }

// How many bytes from `a` repeat those from `b`, at most `limit`; eight at a time.
std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit)
{
    std::size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        if (const std::uint64_t differ = load64(a + n) ^ load64(b + n))
            return n + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// Canonical codes for the lengths, bit-reversed: deflate sends a Huffman code's first bit first
// into a stream that is otherwise packed from the low bit.
void canonicalCodes(const std::uint8_t* lengths, std::size_t n, std::uint16_t* codes)
{
    std::array<unsigned, 16> perLength{};
    for (std::size_t s = 0; s < n; ++s)
        ++perLength[lengths[s]];
    perLength[0] = 0;
    std::array<unsigned, 16> next{};
    unsigned code = 0;
    for (std::size_t bits = 1; bits < next.size(); ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (std::size_t s = 0; s < n; ++s) {
        if (lengths[s] == 0)
            continue;
        unsigned c = next[lengths[s]]++;
        unsigned reversed = 0;
        for (int i = 0; i < lengths[s]; ++i, c >>= 1)
            reversed = (reversed << 1) | (c & 1);
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

} // namespace

// When the longest code comes out longer than the limit (a very skewed block), the counts are
// halved, flattening the tree, until it fits.
void Deflate::codeLengths(const std::uint32_t* counts, std::size_t n, int limit, std::uint8_t* lengths)
{
    std::vector<std::uint64_t> weights(counts, counts + n);
    for (;;) {
        std::fill(lengths, lengths + n, 0);
        std::vector<std::size_t> leafSymbol;
        std::vector<std::size_t> parent;
        using Item = std::pair<std::uint64_t, std::size_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        for (std::size_t s = 0; s < n; ++s) {
            if (weights[s] != 0) {
                queue.push({weights[s], parent.size()});
                parent.push_back(0);
                leafSymbol.push_back(s);
            }
        }
        if (leafSymbol.size() < 2) {
            if (!leafSymbol.empty())
                lengths[leafSymbol[0]] = 1;
            return;
        }
        while (queue.size() > 1) {
            const Item a = queue.top();
            queue.pop();
            const Item b = queue.top();
            queue.pop();
            parent[a.second] = parent.size();
            parent[b.second] = parent.size();
            queue.push({a.first + b.first, parent.size()});
            parent.push_back(0);
        }
        // A node is made after its children, so depths fill in from the root (the last) down.
        std::vector<int> depth(parent.size(), 0);
        for (std::size_t i = parent.size() - 1; i-- > 0;)
            depth[i] = depth[parent[i]] + 1;
        int longest = 0;
        for (std::size_t leaf = 0; leaf < leafSymbol.size(); ++leaf) {
            lengths[leafSymbol[leaf]] = static_cast<std::uint8_t>(depth[leaf]);
            longest = std::max(longest, depth[leaf]);
        }
        if (longest <= limit)
            return;
        for (std::uint64_t& w : weights)
            w = (w + 1) / 2;
    }
}

namespace {

constexpr std::size_t kHeadEntries = std::size_t{1} << kHashBits;
constexpr std::size_t kHeadOffset = 0;
constexpr std::size_t kPreviousOffset = kHeadOffset + kHeadEntries * sizeof(std::int32_t);
constexpr std::size_t kSymbolsOffset = kPreviousOffset + kWindow * sizeof(std::int32_t);
constexpr std::size_t kWorkspaceBytes = kSymbolsOffset + kBlockSymbols * 4;

} // namespace

const std::size_t Deflate::workspaceBytes = kWorkspaceBytes;

// Each block but the last of a part holds kBlockSymbols symbols, so at least as many bytes; a
// block is written stored when that is no longer than its codes, at most 42 bits (a header and
// its alignment) per 65535 bytes and a block over the bytes themselves. A part ends with at most
// 3 bits, an alignment and 4 bytes.
std::size_t Deflate::bound(std::size_t size) { return size + 16 * (size / kBlockSymbols + 2) + 16; }

Deflate::Deflate(int pixelBytes, int rowBytes) : Deflate(pixelBytes, rowBytes, nullptr) {}

// Nothing here is cleared: the chain heads are reset for every part, and a link is read only
// after it was written in the same part.
Deflate::Deflate(int pixelBytes, int rowBytes, std::uint8_t* workspace)
    : m_pixelBytes(static_cast<std::size_t>(pixelBytes)), m_rowBytes(static_cast<std::size_t>(rowBytes))
{
    static_assert(sizeof(Symbol) == 4 && alignof(Symbol) <= alignof(std::int32_t));
    if (!workspace) {
        m_ownWorkspace = std::make_unique_for_overwrite<std::uint8_t[]>(kWorkspaceBytes);
        workspace = m_ownWorkspace.get();
    }
    m_head = reinterpret_cast<std::int32_t*>(workspace + kHeadOffset);
    m_previous = reinterpret_cast<std::int32_t*>(workspace + kPreviousOffset);
    m_symbols = reinterpret_cast<Symbol*>(workspace + kSymbolsOffset);
}

bool Deflate::room(std::uint64_t bits) const
{
    return 8 * std::uint64_t(m_outEnd - m_out) >= std::uint64_t(m_bitCount) + bits + 7;
}

void Deflate::putBits(std::uint32_t value, int count)
{
    m_bits |= std::uint64_t{value} << m_bitCount;
    m_bitCount += count;
    if (m_bitCount >= 32) {
        const auto low = static_cast<std::uint32_t>(m_bits);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(low >> 8),
                                       static_cast<std::uint8_t>(low >> 16), static_cast<std::uint8_t>(low >> 24)};
        std::memcpy(m_out, bytes, 4);
        m_out += 4;
        m_bits >>= 32;
        m_bitCount -= 32;
    }
}

void Deflate::alignToByte()
{
    for (; m_bitCount > 0; m_bitCount -= 8, m_bits >>= 8)
        *m_out++ = static_cast<std::uint8_t>(m_bits);
    m_bitCount = 0;
    m_bits = 0;
}

void Deflate::putBytes(const std::uint8_t* bytes, std::size_t n)
{
    if (n == 0)
        return; // an empty input's stored block: memcpy wants a pointer even for no bytes
    std::memcpy(m_out, bytes, n);
    m_out += n;
}

void Deflate::compress(const std::uint8_t* data, std::size_t start, std::size_t size, bool last,
                       std::vector<std::uint8_t>& out)
{
    const std::size_t at = out.size();
    out.resize(at + bound(size - start));
    const std::optional<std::size_t> written = compress(data, start, size, last, out.data() + at, out.size() - at);
    out.resize(at + written.value_or(0));
}

std::optional<std::size_t> Deflate::compress(const std::uint8_t* data, std::size_t start, std::size_t size, bool last,
                                             std::uint8_t* out, std::size_t outRoom)
{
    m_out = out;
    m_outEnd = out + outRoom;
    m_bits = 0;
    m_bitCount = 0;
    m_symbolCount = 0;
    std::fill(m_head, m_head + kHeadEntries, -1);
    constexpr std::size_t windowMask = kWindow - 1;
    const auto insert = [this, data](std::size_t at) {
        const std::uint32_t h = hashOf(data + at);
        m_previous[at & windowMask] = m_head[h];
        m_head[h] = static_cast<std::int32_t>(at);
    };

    for (std::size_t q = 0; q < start && q + 4 <= size; ++q)
        insert(q);
    std::size_t blockStart = start;
    std::size_t p = start;
    while (p < size) {
        const std::size_t limit = std::min(kMaxMatch, size - p);
        std::size_t best = 0;
        std::size_t bestDistance = 0;
        bool leftRun = false;
        for (const std::size_t d : {m_pixelBytes, m_rowBytes}) {
            if (d == 0 || d > p || d > kWindow || best >= limit)
                continue;
            if (const std::size_t n = matchLength(data + p, data + p - d, limit); n > best) {
                best = n;
                bestDistance = d;
                leftRun = d == m_pixelBytes;
            }
        }
        const bool hashable = size - p >= 4; // hashOf reads four bytes
        if (hashable && best < kNiceLength && best < limit) {
            std::int32_t candidate = m_head[hashOf(data + p)];
            for (int links = kChainLinks; candidate >= 0 && links > 0; --links) {
                const std::size_t at = static_cast<std::size_t>(candidate);
                const std::size_t d = p - at;
                if (d > kWindow)
                    break;
                if (data[at + best] == data[p + best]) {
                    if (const std::size_t n = matchLength(data + p, data + at, limit); n > best) {
                        best = n;
                        bestDistance = d;
                        leftRun = false;
                        if (n >= kNiceLength || n == limit)
                            break;
                    }
                }
                const std::int32_t next = m_previous[at & windowMask];
                if (next >= candidate)
                    break;
                candidate = next;
            }
        }
        if (best >= kMinMatch) {
            m_symbols[m_symbolCount++] = {static_cast<std::uint16_t>(best), static_cast<std::uint16_t>(bestDistance)};
            const std::size_t end = p + best;
            const std::size_t lastHashable = size - 3;
            std::size_t from = p;
            if (leftRun && best >= kLongRun)
                from = end - kRunTailInserted;
            if (hashable)
                insert(p);
            for (std::size_t q = std::max(from, p + 1); q < std::min(end, lastHashable); ++q)
                insert(q);
            p = end;
        } else {
            m_symbols[m_symbolCount++] = {data[p], 0};
            if (hashable)
                insert(p);
            ++p;
        }
        if (m_symbolCount >= kBlockSymbols) {
            if (!writeBlock(data + blockStart, p - blockStart, false))
                return std::nullopt;
            blockStart = p;
        }
    }
    if (!writeBlock(data + blockStart, p - blockStart, last))
        return std::nullopt;
    if (!last) {
        if (!room(3 + 7 + 32))
            return std::nullopt;
        putBits(0, 3); // an empty stored block, not final
        alignToByte();
        constexpr std::uint8_t lengths[4] = {0x00, 0x00, 0xff, 0xff};
        putBytes(lengths, 4);
    }
    alignToByte();
    return static_cast<std::size_t>(m_out - out);
}

// False, with nothing written, when the block does not fit in what is left of the output.
bool Deflate::writeBlock(const std::uint8_t* raw, std::size_t rawSize, bool last)
{
    const Symbol* const symbolsEnd = m_symbols + m_symbolCount;
    std::array<std::uint32_t, 286> literalCounts{};
    std::array<std::uint32_t, 30> distanceCounts{};
    for (const Symbol* s = m_symbols; s != symbolsEnd; ++s) {
        if (s->distance == 0) {
            ++literalCounts[s->value];
        } else {
            ++literalCounts[257 + kLengthCode[s->value]];
            ++distanceCounts[distanceCode(s->distance)];
        }
    }
    literalCounts[kEndOfBlock] = 1;
    // Two codes at least in each alphabet: some inflaters refuse a code of one symbol.
    const auto atLeastTwo = [](std::uint32_t* counts, std::size_t n) {
        auto used = std::count_if(counts, counts + n, [](std::uint32_t c) { return c != 0; });
        for (std::size_t s = 0; used < 2; ++s) {
            if (counts[s] == 0) {
                counts[s] = 1;
                ++used;
            }
        }
    };
    atLeastTwo(literalCounts.data(), literalCounts.size());
    atLeastTwo(distanceCounts.data(), distanceCounts.size());
    std::array<std::uint8_t, 286> literalLengths{};
    std::array<std::uint8_t, 30> distanceLengths{};
    codeLengths(literalCounts.data(), literalCounts.size(), 15, literalLengths.data());
    codeLengths(distanceCounts.data(), distanceCounts.size(), 15, distanceLengths.data());
    std::size_t literalsSent = literalLengths.size();
    while (literalsSent > 257 && literalLengths[literalsSent - 1] == 0)
        --literalsSent;
    std::size_t distancesSent = distanceLengths.size();
    while (distancesSent > 1 && distanceLengths[distancesSent - 1] == 0)
        --distancesSent;

    // The two lists of lengths, run-length coded: 16 repeats the previous length 3-6 times, 17 and
    // 18 give 3-10 and 11-138 zeros.
    std::vector<std::uint8_t> lengths(literalLengths.begin(), literalLengths.begin() + std::ptrdiff_t(literalsSent));
    lengths.insert(lengths.end(), distanceLengths.begin(), distanceLengths.begin() + std::ptrdiff_t(distancesSent));
    std::vector<std::pair<std::uint8_t, std::uint8_t>> runs; // symbol, extra bits' value
    for (std::size_t i = 0; i < lengths.size();) {
        const std::uint8_t length = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == length)
            ++run;
        if (length == 0 && run >= 3) {
            const std::size_t r = std::min<std::size_t>(run, 138);
            runs.emplace_back(r >= 11 ? 18 : 17, static_cast<std::uint8_t>(r >= 11 ? r - 11 : r - 3));
            i += r;
        } else if (length != 0 && run >= 4) {
            const std::size_t r = std::min<std::size_t>(run - 1, 6);
            runs.emplace_back(length, 0);
            runs.emplace_back(16, static_cast<std::uint8_t>(r - 3));
            i += 1 + r;
        } else {
            runs.emplace_back(length, 0);
            ++i;
        }
    }
    constexpr std::array<int, 19> runExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    std::array<std::uint32_t, 19> runCounts{};
    for (const auto& [symbol, extra] : runs)
        ++runCounts[symbol];
    std::array<std::uint8_t, 19> runLengths{};
    codeLengths(runCounts.data(), runCounts.size(), 7, runLengths.data());
    std::size_t runLengthsSent = kCodeLengthOrder.size();
    while (runLengthsSent > 4 && runLengths[kCodeLengthOrder[runLengthsSent - 1]] == 0)
        --runLengthsSent;

    std::uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * runLengthsSent;
    for (const auto& [symbol, extra] : runs)
        dynamicBits += std::uint64_t(runLengths[symbol]) + std::uint64_t(runExtraBits[symbol]);
    for (std::size_t s = 0; s < literalCounts.size(); ++s)
        dynamicBits += std::uint64_t(literalCounts[s]) *
            (literalLengths[s] + (s > kEndOfBlock ? kLengthExtra[s - kEndOfBlock - 1] : 0u));
    for (std::size_t s = 0; s < distanceCounts.size(); ++s)
        dynamicBits += std::uint64_t(distanceCounts[s]) * (distanceLengths[s] + kDistanceExtra[s]);
    const std::uint64_t storedBlocks = std::max<std::uint64_t>(1, (rawSize + 65534) / 65535);
    const std::uint64_t storedBits = 8 * std::uint64_t(rawSize) + storedBlocks * (3 + 7 + 32);
    if (!room(std::min(storedBits, dynamicBits)))
        return false;
    m_symbolCount = 0;
    if (storedBits < dynamicBits) {
        // Noise: the bytes as they are, in blocks of at most 65535.
        std::size_t at = 0;
        do {
            const std::size_t n = std::min<std::size_t>(rawSize - at, 65535);
            putBits(last && at + n == rawSize ? 1 : 0, 3); // stored
            alignToByte();
            const auto length = static_cast<std::uint16_t>(n);
            const auto inverse = static_cast<std::uint16_t>(~length);
            const std::uint8_t header[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                            static_cast<std::uint8_t>(inverse),
                                            static_cast<std::uint8_t>(inverse >> 8)};
            putBytes(header, 4);
            putBytes(raw + at, n);
            at += n;
        } while (at < rawSize);
        return true;
    }

    std::array<std::uint16_t, 286> literalCodes{};
    std::array<std::uint16_t, 30> distanceCodes{};
    std::array<std::uint16_t, 19> runCodes{};
    canonicalCodes(literalLengths.data(), literalLengths.size(), literalCodes.data());
    canonicalCodes(distanceLengths.data(), distanceLengths.size(), distanceCodes.data());
    canonicalCodes(runLengths.data(), runLengths.size(), runCodes.data());
    putBits(last ? 1 : 0, 1);
    putBits(2, 2); // dynamic Huffman codes
    putBits(static_cast<std::uint32_t>(literalsSent - 257), 5);
    putBits(static_cast<std::uint32_t>(distancesSent - 1), 5);
    putBits(static_cast<std::uint32_t>(runLengthsSent - 4), 4);
    for (std::size_t i = 0; i < runLengthsSent; ++i)
        putBits(runLengths[kCodeLengthOrder[i]], 3);
    for (const auto& [symbol, extra] : runs) {
        putBits(runCodes[symbol], runLengths[symbol]);
        if (runExtraBits[symbol] != 0)
            putBits(extra, runExtraBits[symbol]);
    }
    for (const Symbol* s = m_symbols; s != symbolsEnd; ++s) {
        if (s->distance == 0) {
            putBits(literalCodes[s->value], literalLengths[s->value]);
            continue;
        }
        const std::size_t lengthCode = kLengthCode[s->value];
        putBits(literalCodes[257 + lengthCode], literalLengths[257 + lengthCode]);
        putBits(static_cast<std::uint32_t>(s->value - kLengthBase[lengthCode]), kLengthExtra[lengthCode]);
        const std::size_t d = distanceCode(s->distance);
        putBits(distanceCodes[d], distanceLengths[d]);
        putBits(static_cast<std::uint32_t>(s->distance - kDistanceBase[d]), kDistanceExtra[d]);
    }
    putBits(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
    return true;
}

} // namespace zandrel
