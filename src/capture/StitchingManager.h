// Joins overlapping frames of one scrolling area into one tall image: each new frame's vertical
// movement against the previous accepted frame is measured (FrameRegistration), the canvas grows
// by that distance and the frame is drawn at its bottom. Rows that stayed put at the top of both
// frames (a sticky header) are not drawn again, so a header shows once, at the top; everything
// else of the frame is drawn, so a footer shows once, at the bottom. A frame that moved less
// than 5 points, or whose movement no shift explains, is refused, which ends a scrolling capture.
//
// All operations run on the stitcher's own serial queue ("stitching"); each public call is a
// synchronous block on it. Nothing large is allocated per frame: the registration keeps its
// working buffers, and the canvas is one mapping that grows in place, into which a frame writes
// only the rows it does not repeat, and which is handed out as the stitched image without a copy.
#pragma once

#include "base/SerialQueue.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>

namespace zandrel {

class FrameRegistration;

class StitchingManager {
public:
    StitchingManager();
    ~StitchingManager();
    StitchingManager(const StitchingManager&) = delete;
    StitchingManager& operator=(const StitchingManager&) = delete;

    static constexpr double minOffsetThreshold = 5.0;

    // Starts a stitch with the first frame; an earlier stitch is dropped.
    void begin(const QImage& image);
    // What became of a frame given to addFrame(). Only `appended` changes the stitch.
    enum class Added {
        appended,
        // The content moved less than minOffsetThreshold: it stopped moving.
        still,
        // The frame differs from the last accepted one, and no shift explains it: something in the
        // area did not scroll with the rest (a window over it) or changed (moving content).
        unmatched,
        // No stitch to add to, or it could not be measured or grown (the reason is logged).
        failed,
    };
    Added addFrame(const QImage& image);
    // True when the frame was measured and appended; false (nothing changed) when refused.
    bool addImage(const QImage& image) { return addFrame(image) == Added::appended; }
    // Draws `image` over the canvas at `at` (in the first frame's pixels, which the canvas keeps
    // at its top), within the first frame: what one frame showed and no other should (the
    // pointer).
    void drawOver(const QImage& image, QPoint at);
    // The canvas so far; nothing before begin(). It shares the canvas's pixels, read-only: a
    // later addImage() moves the stitch to a copy first, so a returned image never changes.
    std::optional<QImage> stitchedImage();

    // The content's vertical movement from `previous` to `current` in points, positive when it
    // moved down, or nothing when no shift explains the two frames (see FrameRegistration).
    static std::optional<double> verticalOffset(const QImage& previous, const QImage& current);

    // Where the last addImage() spent its time, in milliseconds: preparing the frame (row hashes,
    // half-size grey), the correlation (forward and inverse transforms, peaks), comparing the
    // proposed shifts on the full-size rows, and appending the frame to the canvas.
    struct StepTimes {
        double prepare = 0, correlate = 0, compare = 0, append = 0;
    };
    StepTimes lastStepTimes();

private:
    class Canvas;

    // The canvas, not shared with an image stitchedImage() handed out: those keep their pixels.
    bool ownCanvas();

    // Draws `frame` (already at the canvas's width) so that its bottom row is canvas row
    // `bottom - 1`, leaving out its first `skipTop` rows and the rows `unchanged` names (rows
    // the canvas already holds, byte for byte); the canvas then holds `bottom` rows. False when
    // the canvas cannot grow.
    bool appendFrame(const QImage& frame, int bottom, int skipTop, const std::function<bool(int)>& unchanged = {});

    SerialQueue m_queue;
    std::unique_ptr<FrameRegistration> m_registration;
    std::shared_ptr<Canvas> m_canvas; // null until begin()
    double m_dpr = 1.0;
    int m_height = 0; // canvas rows holding the stitch
    double m_previousHeightPt = 0; // the last accepted frame's height in points
    bool m_registered = false; // the last accepted frame is prepared for registration
    StepTimes m_times;
};

} // namespace zandrel
