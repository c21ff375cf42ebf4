// How far the content under a scrolling area moved between two consecutive frames.
//
// Screen content scrolls pixel-exactly, so the decision is made on the full-size rows: each shift
// that a cheap estimate proposes is tried by comparing the rows the two frames share at that
// shift, and a shift whose shared rows match wins. The proposals come from three places, since
// each is blind where another sees: the strongest peaks of a phase correlation of reduced grey
// frames, with their wrap-around aliases (a correlation reads a move of more than half the frame
// as the frame minus the move, and on repeated content a multiple of the period can win); the
// shifts at which distinctive rows of the new frame reappear in the old one (these still see a
// small overlap, where the correlation's window sees nothing); and the distances the earlier
// steps moved. Rows identical at the same place at the top and the bottom of both frames (a
// sticky header, a footer, a status bar) take no part in the measurement. When more than one
// shift matches equally (repeated content), the one nearest the last step's distance wins; when
// the shared rows are all blank, the last step's distance is taken if the frames agree with it.
//
// Runs on the stitcher's queue only. The working buffers are made for the first frame and kept.
#pragma once

#include "capture/GrowingMapping.h"

#include <QImage>
#include <QSize>

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel {

class FrameRegistration {
public:
    struct Measurement {
        // Rows the content moved down from the previous frame to the current one: current row
        // r + offset shows what previous row r showed. Negative when it moved up, as it does
        // while scrolling towards the end of a page.
        int offset = 0;
        // Rows at the top and at the bottom that are identical at the same place in both frames.
        int fixedTop = 0;
        int fixedBottom = 0;
    };

    // Where the last measure() spent its time, in milliseconds.
    struct Times {
        double prepare = 0, correlate = 0, compare = 0;
    };

    // Prepares `frame` as the current frame, at the working size (the first prepared frame's).
    // False when the frame is too small to register or there is no memory for it.
    bool prepare(const QImage& frame);
    // The movement from the previous frame to the current one; nothing when no proposed shift
    // leaves the rows the frames share matching (or the shared rows are blank).
    std::optional<Measurement> measure();
    // The current frame becomes the previous one; `movedBy`, the accepted offset, joins the
    // distances proposed from now on.
    void accept(std::optional<int> movedBy);

    // Whether current row r is the previous frame's row r - offset, pixel for pixel (as far as a
    // 64-bit hash tells). Before accept().
    bool rowRepeats(int r, int offset) const;

    int workingHeight() const { return m_size.height; }
    const Times& times() const { return m_times; }

    // The size a frame is reduced to for the correlation.
    static QSize reducedSize(QSize frame);
    // The phase correlation the proposals start from, of two whole frames: the vertical shift in
    // reduced rows before any rounding and the response of the strongest peak, as
    // cv::phaseCorrelate gives them for the reduced grey frames under a Hann window. Nothing
    // when a frame is too small to correlate.
    struct PhaseShift {
        double y = 0, response = 0;
    };
    static std::optional<PhaseShift> phaseShift(const QImage& previous, const QImage& current);
    // The offsets (full-size rows, in measure()'s sense) that the correlation's strongest peaks
    // stand for, strongest first, before their aliases and before any row is compared.
    static std::vector<int> correlationPeaks(const QImage& previous, const QImage& current);

private:
    struct Frame {
        std::vector<std::uint64_t> rows; // a hash of each full-size row
        std::vector<std::uint64_t> windows; // a hash of each run of kWindow rows, by its first row
        cv::Mat small; // the frame reduced (reducedSize) and grey
        cv::Mat spectrum; // CCS-packed transform of the windowed band of `small`
        int spectrumTop = -1, spectrumBottom = -1; // the rows of `small` the spectrum was made of
    };
    struct Candidate {
        int offset = 0;
        int first = 0, last = 0; // the current frame's rows it overlaps: [first, last)
        int compared = 0; // of those, rows compared (not excused as fixed)
        int mismatches = 0;
    };
    enum class Row { matches, differs, fixed };

    bool allocate(cv::Size size);
    // Transforms rows [top, bottom) of the frame's reduced grey, unless that was done last.
    void transform(Frame& frame, int top, int bottom);
    // The centred correlation of the two frames' transforms, in m_magnitude.
    const cv::Mat& correlation();
    // Shifts of the correlation's strongest peaks, in reduced rows.
    std::vector<int> peakShifts(int count);
    void proposeFromCorrelation(int top, int bottom);
    void proposeFromRows();
    // Adds the votes of one kind of signature, found at the same index in both frames.
    void vote(const std::vector<std::uint64_t>& previous, const std::vector<std::uint64_t>& current,
              bool runStartsOnly);
    void propose(int offset);
    // Current row r against the previous frame's row r - offset.
    Row row(int r, int offset) const;
    // Compares the rows the frames share at `offset`: nothing when they do not match, or when the
    // rows that match are all one row (blank) unless `blankFits`.
    std::optional<Candidate> compare(int offset, bool blankFits = false) const;
    // Of the candidate's rows in [first, last): those that differ, and those that differ but are
    // excused as rows that stayed put.
    struct Tally {
        int mismatches = 0, excused = 0;
    };
    Tally tally(const Candidate& c, int first, int last) const;
    bool better(const Candidate& a, const Candidate& b) const;

    GrowingMapping m_memory;
    Frame m_previous, m_current;
    cv::Size m_size; // full size of the working frames
    cv::Mat m_grey; // the frame grey, before it is reduced
    int m_rowsPerSmallRow = 2;
    cv::Mat m_window; // Hann window of the band being transformed
    cv::Mat m_work; // windowed band, then the normalised spectrum, then the correlation
    cv::Mat m_product; // cross-power spectrum
    cv::Mat m_magnitude; // its magnitude, then the centred correlation
    int m_windowRows = 0;
    QImage m_converted; // a frame of another pixel format
    cv::Mat m_resized; // a frame of another size, at the working size

    int m_fixedTop = 0, m_fixedFrom = 0; // rows [m_fixedTop, m_fixedFrom) are measured
    std::vector<int> m_distances; // offsets of the accepted steps, the last one last
    std::vector<int> m_proposals;
    std::vector<bool> m_tried; // by offset + height
    std::vector<Candidate> m_accepted;
    std::vector<std::pair<std::uint64_t, int>> m_sorted;
    std::vector<int> m_votes;
    Times m_times;
};

} // namespace zandrel
