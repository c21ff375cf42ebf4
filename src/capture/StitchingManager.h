// Joins overlapping frames of one scrolling area into one tall image: each new frame's vertical
// movement against the previous accepted frame is measured by translational registration, the
// canvas grows by that distance and the frame is drawn whole at its bottom. A frame that moved
// less than 5 points (or could not be registered) is refused, which ends a scrolling capture.
//
// All operations run on the stitcher's own serial queue ("stitching"); each public call is a
// synchronous block on it. The canvas grows in bands of rows that are never moved: appending a
// frame writes the frame's rows only, never the whole canvas again, with the same pixels as
// drawing the old canvas at the top of a new one and the frame at its bottom.
#pragma once

#include "capture/SerialQueue.h"

#include <QImage>

#include <optional>
#include <vector>

namespace zandrel {

class StitchingManager {
public:
    StitchingManager();

    static constexpr double minOffsetThreshold = 5.0;

    // Starts a stitch with the first frame; an earlier stitch is dropped.
    void begin(const QImage& image);
    // True when the frame was measured and appended; false (nothing changed) when refused.
    bool addImage(const QImage& image);
    // The canvas so far; nothing before begin().
    std::optional<QImage> stitchedImage();

    // The content's vertical movement from `previous` to `current` in points (with its sign), or
    // nothing when the frames cannot be registered. Phase correlation of half-size grey frames
    // under a Hann window; the half-size shift doubled and rounded to whole full-size pixels
    // before it becomes points, so odd and exact small moves survive.
    static std::optional<double> verticalOffset(const QImage& previous, const QImage& current);

    SerialQueue& queue() { return m_queue; }

private:
    // Draws `frame` (already at the canvas's width) with its top at canvas row `top`.
    void drawAt(const QImage& frame, int top);

    SerialQueue m_queue;
    std::vector<QImage> m_bands;  // kBandRows rows each; rows [0, m_height) hold the stitch
    int m_width = 0;              // canvas pixels
    double m_dpr = 1.0;
    int m_height = 0;
    bool m_begun = false;
    QImage m_previousImage;
};

} // namespace zandrel
