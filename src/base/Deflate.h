// A deflate compressor for filtered image rows: greedy matching through hash chains, with the
// pixel to the left and the pixel above tried first, and dynamic Huffman blocks.
//
// zlib's fastest level compares matches a byte at a time and spends about 1.4 ns a byte on a
// screen's flat areas alone; most of a screenshot is such areas, or rows repeating the row above,
// which the two image distances find at once. The output is plain deflate that any inflater reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zandrel {

class Deflate {
public:
    // The working memory one compressor needs: its hash chains and a block's symbols.
    static const std::size_t workspaceBytes;

    // The most bytes compress() writes for `size` bytes after `start`: the bytes themselves in
    // stored blocks, with their headers and a part's closing marks.
    static std::size_t bound(std::size_t size);

    // `pixelBytes` and `rowBytes` are the distances to the same byte of the pixel to the left and
    // of the row above (a row's bytes including its filter type byte). With working memory of
    // its own.
    Deflate(int pixelBytes, int rowBytes);
    // With the caller's working memory (`workspaceBytes`, aligned for 32-bit words), which must
    // outlive it: an encode that runs many compressors at once takes all their memory in one
    // piece and gives it back in one piece when it ends.
    Deflate(int pixelBytes, int rowBytes, std::uint8_t* workspace);

    // Writes the bytes of `data` from `start` to `size` to `out` as deflate blocks; those before
    // `start` are what the stream held just before them (at most a window's worth is used), which
    // matches may repeat. The last part of a stream ends with the final block; any other part
    // ends on a byte boundary after an empty stored block (as zlib's sync flush), so that parts
    // compressed on their own join into one stream. `out` has room for `outRoom` bytes (at least
    // bound(size - start) always suffices); the number written, or nothing when they did not fit.
    std::optional<std::size_t> compress(const std::uint8_t* data, std::size_t start, std::size_t size, bool last,
                                        std::uint8_t* out, std::size_t outRoom);
    // The same, appended to `out`.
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

    bool writeBlock(const std::uint8_t* raw, std::size_t rawSize, bool last);
    void putBits(std::uint32_t value, int count);
    void alignToByte();
    void putBytes(const std::uint8_t* bytes, std::size_t n);
    // Whether `bits` more bits (and the ones pending) fit in what is left of the output.
    bool room(std::uint64_t bits) const;

    std::size_t m_pixelBytes;
    std::size_t m_rowBytes;
    std::unique_ptr<std::uint8_t[]> m_ownWorkspace;
    std::int32_t* m_head = nullptr;
    std::int32_t* m_previous = nullptr;
    Symbol* m_symbols = nullptr;
    std::size_t m_symbolCount = 0;
    std::uint8_t* m_out = nullptr;
    std::uint8_t* m_outEnd = nullptr;
    std::uint64_t m_bits = 0;
    int m_bitCount = 0;
};

} // namespace zandrel
