// Joins overlapping frames of one scrolling area into one tall image: each new frame's vertical
// movement against the previous accepted frame is measured by translational registration, the
// canvas grows by that distance and the frame is drawn whole at its bottom. A frame that moved
// less than 5 points (or could not be registered) is refused, which ends a scrolling capture.
//
// All operations run on the stitcher's own serial queue ("stitching"); each public call is a
// synchronous block on it. Nothing large is allocated per frame: the registration keeps its
// working matrices and the last accepted frame's grey rows and spectrum, and the canvas is one
// mapping that grows in place, whose rows are written once (only the new frame's rows per frame)
// and handed out as the stitched image without a copy.
#pragma once

#include "capture/SerialQueue.h"

#include <QImage>

#include <memory>
#include <optional>
#include <utility>

namespace zandrel {

class StitchingManager {
public:
    StitchingManager();
    ~StitchingManager();
    StitchingManager(const StitchingManager&) = delete;
    StitchingManager& operator=(const StitchingManager&) = delete;

    static constexpr double minOffsetThreshold = 5.0;

    // Starts a stitch with the first frame; an earlier stitch is dropped.
    void begin(const QImage& image);
    // True when the frame was measured and appended; false (nothing changed) when refused.
    bool addImage(const QImage& image);
    // The canvas so far; nothing before begin(). It shares the canvas's pixels, read-only: a
    // later addImage() moves the stitch to a copy first, so a returned image never changes.
    std::optional<QImage> stitchedImage();

    // The content's vertical movement from `previous` to `current` in points (with its sign), or
    // nothing when the frames cannot be registered. Phase correlation of half-size grey frames
    // under a Hann window; the half-size shift doubled and rounded to whole full-size pixels
    // before it becomes points, so odd and exact small moves survive.
    static std::optional<double> verticalOffset(const QImage& previous, const QImage& current);

    // The correlation verticalOffset() starts from: the vertical shift of `current` against
    // `previous` in half-size pixels before any rounding, and the response of its peak (near 1
    // for one clear match), as cv::phaseCorrelate gives them for the two frames' half-size grey
    // rows under a Hann window. Nothing when a frame is too small to correlate.
    struct PhaseShift {
        double y = 0, response = 0;
    };
    static std::optional<PhaseShift> phaseShift(const QImage& previous, const QImage& current);

    // Where the last addImage() spent its time, in milliseconds: preparing the frame (grey, half
    // size, window, forward transform), correlating it with the previous one (cross-power
    // spectrum, inverse transform, peak), checking neighbouring whole shifts on the full-size
    // rows, and appending it to the canvas.
    struct StepTimes {
        double prepare = 0, correlate = 0, refine = 0, append = 0;
    };
    StepTimes lastStepTimes();

private:
    class Registration;
    class Canvas;

    // Prepares both frames in a registration of their own and measures them with `measure`.
    template <typename F>
    static auto registerPair(const QImage& previous, const QImage& current, F measure)
        -> decltype(measure(std::declval<Registration&>()));

    // Draws `frame` (already at the canvas's width) so that its bottom row is canvas row
    // `bottom - 1`; the canvas then holds `bottom` rows. False when the canvas cannot grow.
    bool appendFrame(const QImage& frame, int bottom);

    SerialQueue m_queue;
    std::unique_ptr<Registration> m_registration;
    std::shared_ptr<Canvas> m_canvas; // null until begin()
    double m_dpr = 1.0;
    int m_height = 0; // canvas rows holding the stitch
    double m_previousHeightPt = 0; // the last accepted frame's height in points
    bool m_registered = false; // the last accepted frame is prepared for registration
    StepTimes m_times;
};

} // namespace zandrel
