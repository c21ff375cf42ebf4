// A fake screen with one fault built in, for showing that a capture check fails when the capture
// is wrong: it can move or resize what a grab or stream captures (a rectangle taken in the wrong
// coordinates, an output at the point size) and repaint every frame (a black screen).
#pragma once

#include "platform/fake/FakeScreenSource.h"

#include <functional>
#include <memory>

namespace zandrel::test {

class FaultyScreenSource final : public platform::ScreenSource {
public:
    // Changes a display grab's or stream's configuration before the fake sees it.
    using Reconfigure = std::function<void(const platform::Display&, platform::StreamConfiguration&)>;
    // Replaces every frame.
    using Repaint = std::function<QImage(const QImage&)>;

    // Shares the fake: a grab that outlives the test's hold on this source still reads it.
    FaultyScreenSource(std::shared_ptr<platform::fake::FakeScreenSource> screen, Reconfigure reconfigure,
                       Repaint repaint = {})
        : m_screen(std::move(screen)), m_reconfigure(std::move(reconfigure)), m_repaint(std::move(repaint))
    {
    }

    Result<platform::ShareableContent> shareableContent() override { return m_screen->shareableContent(); }
    bool compositingActive() override { return m_screen->compositingActive(); }
    void expectRepaint(quintptr window, std::chrono::milliseconds bound, const QImage& beneath) override
    {
        m_screen->expectRepaint(window, bound, beneath);
    }

    Result<QImage> grab(const platform::ContentFilter& filter,
                        const platform::StreamConfiguration& configuration) override
    {
        Result<QImage> frame = m_screen->grab(filter, reconfigured(filter, configuration));
        if (frame && m_repaint)
            return m_repaint(frame.value());
        return frame;
    }

    std::unique_ptr<platform::FrameStream> makeStream(const platform::ContentFilter& filter,
                                                      const platform::StreamConfiguration& configuration) override
    {
        return std::make_unique<RepaintingStream>(m_screen->makeStream(filter, reconfigured(filter, configuration)),
                                                  m_repaint);
    }

    // Faults of the kind the area check tells apart.
    static Reconfigure sourceRect(std::function<QRectF(const platform::Display&, QRectF)> move)
    {
        return [move](const platform::Display& d, platform::StreamConfiguration& c) {
            if (c.sourceRect && c.sourceRect->size() != d.frame.size())
                c.sourceRect = move(d, *c.sourceRect);
        };
    }

private:
    platform::StreamConfiguration reconfigured(const platform::ContentFilter& filter,
                                               const platform::StreamConfiguration& configuration)
    {
        platform::StreamConfiguration changed = configuration;
        const auto* content = std::get_if<platform::DisplayContent>(&filter);
        Result<platform::ShareableContent> displays = m_screen->shareableContent();
        if (m_reconfigure && content && displays) {
            for (const platform::Display& d : displays->displays)
                if (d.displayID == content->displayID)
                    m_reconfigure(d, changed);
        }
        return changed;
    }

    class RepaintingStream final : public platform::FrameStream {
    public:
        RepaintingStream(std::unique_ptr<platform::FrameStream> inner, Repaint repaint)
            : m_inner(std::move(inner)), m_repaint(std::move(repaint))
        {
        }
        Result<void> addStreamOutput(platform::StreamOutputType type, SampleHandler handler) override
        {
            if (!m_repaint)
                return m_inner->addStreamOutput(type, std::move(handler));
            return m_inner->addStreamOutput(type, [handler, repaint = m_repaint](const platform::StreamSample& sample) {
                platform::StreamSample changed = sample;
                if (sample.imageBuffer) {
                    changed.imageBuffer = repaint(*sample.imageBuffer);
                    changed.retainable = true;
                }
                handler(changed);
            });
        }
        void startCapture(StartCompletion completion) override { m_inner->startCapture(std::move(completion)); }
        void stopCapture() override { m_inner->stopCapture(); }

    private:
        std::unique_ptr<platform::FrameStream> m_inner;
        Repaint m_repaint;
    };

    std::shared_ptr<platform::fake::FakeScreenSource> m_screen;
    Reconfigure m_reconfigure;
    Repaint m_repaint;
};

} // namespace zandrel::test
