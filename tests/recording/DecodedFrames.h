// What a decoder makes of a movie, for the recording tests and the recording bench alike.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

namespace zandrel::test {

// The times of the frames a decoder gets out of a movie, each at its own time: ffprobe decodes
// every frame and converts none to a fixed rate. A frame that does not decode leaves a gap.
// Empty when ffprobe cannot read the movie (or is missing).
inline std::vector<double> decodedFrameTimes(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_frames"), QStringLiteral("-show_entries"),
                 QStringLiteral("frame=best_effort_timestamp_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                 path});
    std::vector<double> times;
    // A bound only a hang reaches: a loaded machine decodes a 4K movie slowly.
    if (!probe.waitForFinished(120'000) || probe.exitCode() != 0)
        return times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double t = line.split(',').front().trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    return times;
}

} // namespace zandrel::test
