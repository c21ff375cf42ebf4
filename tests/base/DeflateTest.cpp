// The deflate compressor: every input inflates back to its exact bytes through zlib, whichever
// blocks it took (Huffman codes, stored bytes for noise, many blocks), with matches at the
// window's very edge, and across parts compressed on their own, each with the history before it,
// joined into one stream. Code lengths stay within deflate's limits for the most skewed counts.
#include "base/Deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace zandrel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Inflates a raw deflate stream that follows `history`; nothing unless it is valid and ends with
// its final block exactly at its last byte.
std::optional<Bytes> inflateRaw(const Bytes& stream, const Bytes& history, std::size_t expected)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return std::nullopt;
    if (!history.empty())
        inflateSetDictionary(&z, history.data(), uInt(history.size()));
    Bytes out(expected + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool ended = status == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ended ? std::optional<Bytes>(out) : std::nullopt;
}

Bytes noise(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// Words of a small vocabulary in a random order: many short matches at all distances, so many
// symbols that the compressor ends several blocks.
Bytes words(std::size_t size, std::uint32_t seed)
{
    static const char* const vocabulary[] = {"pixel ", "window ",  "frame ", "a ", "glyph ", "screen ", "of ",
                                             "the ",   "capture ", "row ",   "\n", "0123 ",  "zandrel "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += vocabulary[random() % std::size(vocabulary)];
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// Rows of three-byte pixels behind a filter byte: flat runs, rows repeating the row above and
// a few noisy pixels, the shapes the image distances are for.
Bytes imageRows(int width, int height)
{
    std::mt19937 random(7);
    const std::size_t stride = std::size_t(width) * 3 + 1;
    Bytes bytes(stride * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + std::size_t(y) * stride;
        if (y % 5 == 3) { // repeats the row above
            std::copy(row - stride, row, row);
            continue;
        }
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[1 + x * 3 + c] = x % 17 == 0 ? std::uint8_t(random()) : std::uint8_t(40 + 30 * c + y % 3);
    }
    return bytes;
}

// A stretch of noise seen again `distance` bytes later, over words.
Bytes repeatAfter(std::size_t distance)
{
    const Bytes piece = noise(300, 11);
    Bytes bytes = piece;
    const Bytes gap = words(distance - piece.size(), 12);
    bytes.insert(bytes.end(), gap.begin(), gap.end());
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

Bytes compressed(const Bytes& data, int pixelBytes = 3, int rowBytes = 0)
{
    Deflate deflate(pixelBytes, rowBytes);
    Bytes out;
    deflate.compress(data.data(), 0, data.size(), true, out);
    return out;
}

} // namespace

TEST(Deflate, EveryKindOfInputInflatesToTheExactBytes)
{
    struct Case {
        std::string name;
        Bytes data;
        int rowBytes;
    };
    const std::vector<Case> cases{
        {"nothing", {}, 0},
        {"one byte", {42}, 0},
        {"three bytes", {1, 2, 3}, 0},
        {"a run shorter than a match can start", {9, 9, 9, 9, 9}, 0},
        {"a long run", Bytes(300000, 0), 0},
        {"noise, stored", noise(200000, 1), 0},
        {"words, many blocks", words(400000, 2), 0},
        {"image rows", imageRows(301, 97), 301 * 3 + 1},
        {"a repeat at the window's edge", repeatAfter(32768), 0},
        {"a repeat just beyond it", repeatAfter(32769), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = compressed(c.data, 3, c.rowBytes);
        const std::optional<Bytes> back = inflateRaw(stream, {}, c.data.size());
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == c.data);
    }
    // Noise is stored as it is, not made bigger by codes.
    EXPECT_LE(compressed(noise(200000, 1)).size(), 200000u + 200u);
    // A repeat 32768 bytes back, the farthest a match reaches, is found.
    EXPECT_LT(compressed(repeatAfter(32768)).size() + 200, compressed(repeatAfter(32769)).size());
}

// Output goes into the caller's room: the bound always suffices (noise, stored, is the largest
// output), and a room too small gives nothing rather than a byte past its end.
TEST(Deflate, OutputStaysWithinItsRoom)
{
    for (const Bytes& data : {noise(300000, 5), words(300000, 6), Bytes()}) {
        Deflate deflate(3, 0);
        const std::size_t bound = Deflate::bound(data.size());
        Bytes room(bound + 64, 0xa5);
        const std::optional<std::size_t> written =
            deflate.compress(data.data(), 0, data.size(), false, room.data(), bound);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(std::count(room.begin() + std::ptrdiff_t(bound), room.end(), 0xa5), 64);
        Bytes whole(room.begin(), room.begin() + std::ptrdiff_t(*written));
        deflate.compress(nullptr, 0, 0, true, whole); // the stream's final block
        const std::optional<Bytes> joined = inflateRaw(whole, {}, data.size());
        ASSERT_TRUE(joined.has_value());
        EXPECT_TRUE(*joined == data);

        const std::size_t tooSmall = *written - 1;
        Bytes small(tooSmall + 64, 0xa5);
        EXPECT_FALSE(deflate.compress(data.data(), 0, data.size(), false, small.data(), tooSmall).has_value());
        EXPECT_EQ(std::count(small.begin() + std::ptrdiff_t(tooSmall), small.end(), 0xa5), 64)
            << "written past the room";
    }
}

TEST(Deflate, PartsWithTheirHistoryJoinIntoOneStream)
{
    const Bytes data = words(200000, 3);
    const std::size_t parts = 5;
    const std::size_t history = 32768;
    Bytes joined;
    Bytes withoutHistory;
    Deflate deflate(3, 0);
    for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t begin = data.size() * i / parts;
        const std::size_t end = data.size() * (i + 1) / parts;
        const std::size_t from = begin > history ? begin - history : 0;
        deflate.compress(data.data() + from, begin - from, end - from, i + 1 == parts, joined);
        deflate.compress(data.data() + begin, 0, end - begin, i + 1 == parts, withoutHistory);
    }
    const std::optional<Bytes> back = inflateRaw(joined, {}, data.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == data);
    // The history is used: a part's first words match those before it.
    EXPECT_LT(joined.size(), withoutHistory.size());

    // A part whose history is the whole window inflates after that window as a dictionary.
    const Bytes before(data.begin(), data.begin() + std::ptrdiff_t(history));
    Bytes tail;
    deflate.compress(data.data(), history, data.size(), true, tail);
    const std::optional<Bytes> rest = inflateRaw(tail, before, data.size() - history);
    ASSERT_TRUE(rest.has_value());
    EXPECT_TRUE(*rest == Bytes(data.begin() + std::ptrdiff_t(history), data.end()));
}

TEST(Deflate, CodeLengthsStayWithinTheLimitAndFormACompleteCode)
{
    // Fibonacci counts give Huffman's most lopsided tree: 29 symbols would take 28 bits.
    std::vector<std::uint32_t> fibonacci{1, 1};
    while (fibonacci.size() < 29)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    std::vector<std::uint32_t> sparse(286, 0);
    sparse[7] = 5;
    sparse[200] = 1000000;
    sparse[256] = 1;
    for (const auto& [counts, limit] :
         {std::pair{fibonacci, 15}, std::pair{std::vector<std::uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7},
          std::pair{sparse, 15}}) {
        std::vector<std::uint8_t> lengths(counts.size());
        Deflate::codeLengths(counts.data(), counts.size(), limit, lengths.data());
        double kraft = 0;
        for (std::size_t s = 0; s < counts.size(); ++s) {
            EXPECT_EQ(lengths[s] == 0, counts[s] == 0) << s;
            EXPECT_LE(lengths[s], limit) << s;
            if (lengths[s] != 0)
                kraft += 1.0 / double(1u << lengths[s]);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
    // One symbol alone takes one bit.
    std::uint32_t one[3] = {0, 4, 0};
    std::uint8_t lengths[3];
    Deflate::codeLengths(one, 3, 15, lengths);
    EXPECT_EQ(lengths[1], 1);
    EXPECT_EQ(lengths[0] + lengths[2], 0);
}
