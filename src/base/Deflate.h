// A deflate compressor for filtered image rows: greedy matching through hash chains, with the
// pixel to the left and the pixel above tried first, and dynamic Huffman blocks.
//
// zlib's fastest level compares matches a byte at a time and spends about 1.4 ns a byte on a
// screen's flat areas alone; most of a screenshot is such areas, or rows repeating the row above,
// which the two image distances find at once. The output is plain deflate that any inflater reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zandrel {

class Deflate {
public:
    // `pixelBytes` and `rowBytes` are the distances to the same byte of the pixel to the left and
    // of the row above (a row's bytes including its filter type byte).
    Deflate(int pixelBytes, int rowBytes);

    // Appends the bytes of `data` from `start` to `size` to `out` as deflate blocks; those before
    // `start` are what the stream held just before them (at most a window's worth is used), which
    // matches may repeat. The last part of a stream ends with the final block; any other part
    // ends on a byte boundary after an empty stored block (as zlib's sync flush), so that parts
    // compressed on their own join into one stream.
    void compress(const std::uint8_t* data, std::size_t start, std::size_t size, bool last,
                  std::vector<std::uint8_t>& out);

    // Huffman code lengths for the symbol counts (0 for a symbol that does not occur), none longer
    // than `limit`.
    static void codeLengths(const std::uint32_t* counts, std::size_t n, int limit, std::uint8_t* lengths);

private:
    struct Symbol {
        std::uint16_t value; // a literal byte, or a match's length
        std::uint16_t distance; // 0 for a literal
    };

    void writeBlock(const std::uint8_t* raw, std::size_t rawSize, bool last);
    void putBits(std::uint32_t value, int count);
    void alignToByte();

    std::size_t m_pixelBytes;
    std::size_t m_rowBytes;
    std::vector<std::int32_t> m_head;
    std::vector<std::int32_t> m_previous;
    std::vector<Symbol> m_symbols;
    std::vector<std::uint8_t>* m_out = nullptr;
    std::uint64_t m_bits = 0;
    int m_bitCount = 0;
};

} // namespace zandrel
